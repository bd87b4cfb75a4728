// The report editor's two heavy steps: highlighting one line of 5 MB base64 (a picture
// inside "img") in the code editor, beside one QRegExp scan of that line with the tag-name
// rule; and one validate-load-rebuild cycle of the editor on the 50-page benchmark form,
// beside one token pass of QXmlStreamReader over the same text.
//
//   report_editor_bench [pages] [runs]
#include "ReportBenchForm.h"

#include "quarrow/gui/code/CodeDocument.h"
#include "quarrow/gui/code/SyntaxHighlighter.h"
#include "quarrow/gui/editor/ReportEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegExp>
#include <QSyntaxHighlighter>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

using qel::diagram::report::gui::CodeDocument;
using qel::diagram::report::gui::ReportEditor;
using qel::diagram::report::gui::SyntaxHighlighter;

namespace {

/// Colours nothing: what QSyntaxHighlighter itself costs per line (it keeps one format per
/// character while a line is highlighted).
class BareHighlighter : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &) override {}
};

QString pictureLine(int bytes)
{
    QByteArray noise(bytes / 4 * 3, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : noise)
        c = char(random.generate() & 0xff);
    return QStringLiteral("\t\t<img x=\"20\" y=\"40\">") + QString::fromLatin1(noise.toBase64()) +
           QStringLiteral("</img>");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QString line = pictureLine(5 * 1000 * 1000);
    std::vector<QImage> images;
    for (int i = 0; i < pages; ++i)
        images.push_back(picture(i));
    const Form::Handle form(makeForm(pages, images));
    QString text;
    form->save(&text);
    std::printf("line %.1f MB; form %d pages, %.1f MB of XML\n", line.size() / 1e6, pages, text.size() / 1e6);

    std::map<std::string, std::vector<double>> times;
    const auto time = [&times](const char *name, const std::function<void()> &work) {
        QElapsedTimer timer;
        timer.start();
        work();
        times[name].push_back(timer.nsecsElapsed() / 1e6);
    };
    const QRegExp tagNames(QStringLiteral("\\b(?:form|page|group|text|img|svg|diagram|svgdiagram|script|rect|line|"
                                          "triangle|ellipse|defaults)\\b"));
    ReportEditor editor;
    for (int run = 0; run < runs; ++run) {
        time("reference scan", [&] {
            int matches = 0;
            for (int i = tagNames.indexIn(line); i >= 0; i = tagNames.indexIn(line, i + tagNames.matchedLength()))
                ++matches;
            if (matches < 0)
                std::printf("?");
        });
        CodeDocument document;
        document.setPlainText(line);
        // Made on a filled document, the highlighter waits for the event loop; rehighlight
        // is the whole pass, now.
        SyntaxHighlighter highlighter(&document);
        time("highlight", [&] { highlighter.rehighlight(); });
        {
            CodeDocument bareDocument;
            bareDocument.setPlainText(line);
            BareHighlighter bare(&bareDocument);
            time("highlighter frame", [&] { bare.rehighlight(); });
        }
        time("reference tokens", [&] {
            QXmlStreamReader reader(text);
            while (!reader.atEnd())
                reader.readNext();
        });
        time("validate-load-rebuild", [&] { editor.loadFromXmlString(text); });
    }
    for (const char *name : {"reference scan", "highlight", "highlighter frame", "reference tokens", "validate-load-rebuild"}) {
        const auto &values = times[name];
        std::printf("%-22s median %8.1f ms  (", name, median(values));
        for (double v : values)
            std::printf(" %.1f", v);
        std::printf(" )\n");
    }
    std::printf("highlight / scan            %.2f\n", median(times["highlight"]) / median(times["reference scan"]));
    std::printf("cycle / token pass          %.2f\n",
                median(times["validate-load-rebuild"]) / median(times["reference tokens"]));
    return 0;
}
