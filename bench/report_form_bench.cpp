// Report forms: load, save, save with a visitor, schema validation and a round trip through
// the document store, on a form of 50 pages each holding a picture of about 2 MB (ARGB),
// beside a plain QXmlStreamReader/QXmlStreamWriter pass that does the same image work
// (PNG encoding and base64 when writing, base64 and PNG decoding when reading).
//
//   report_form_bench [pages] [runs]
#include "ReportBenchForm.h"

#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/xml/FormValidator.h"
#include "quarrow/report/xml/Visitor.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace qel::diagram::report;

namespace {

/// The plain writer: the same tags and the same image work, no form model.
QByteArray referenceSave(const std::vector<QImage> &images, int pages)
{
    // Has no array passed in, so it writes to its own, which is returned once the document is
    // closed.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    // A negative indent makes Qt indent with tabs, one per level here.
    writer.setAutoFormattingIndent(-1);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("form"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("0.1"));
    for (int i = 0; i < pages; ++i) {
        writer.writeStartElement(QStringLiteral("page"));
        writer.writeAttribute(QStringLiteral("pagewidth"), QStringLiteral("210"));
        writer.writeAttribute(QStringLiteral("pageheight"), QStringLiteral("297"));
        writer.writeStartElement(QStringLiteral("text"));
        // CDATA keeps the <b> tags as plain text; they don't become child elements of "text". Page
        // numbers start at 1.
        writer.writeCDATA(QStringLiteral("<b>Page %1</b>").arg(i + 1));
        writer.writeEndElement();
        writer.writeStartElement(QStringLiteral("img"));
        // Attributes must be written before any characters, as the start tag is closed by then.
        writer.writeAttribute(QStringLiteral("x"), QStringLiteral("20"));
        // Images repeat if there are fewer than pages: with 3 images, i = 3 takes image 0 again.
        // The list must not be empty, or the modulo divides by zero; main makes one per page and
        // at least one page.
        writer.writeCharacters(QString::fromLatin1(ElementImage::encodeImage(images[size_t(i) % images.size()])));
        writer.writeEndElement();
        // The call above closes "img", this one "page".
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return buffer.data();
}

/// The plain reader: every image decoded (size checked first, as the form does).
int referenceLoad(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    int decoded = 0;
    // atEnd() is also true after an error, so malformed XML ends the loop instead of spinning.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("img")) {
            // readElementText() moves the reader on to the closing tag, so each picture is handled
            // once. Trimming removes white space around the base64 text.
            const QByteArray png = QByteArray::fromBase64(reader.readElementText().trimmed().toLatin1());
            QBuffer buffer;
            buffer.setData(png);
            buffer.open(QIODevice::ReadOnly);
            QImageReader image(&buffer);
            // size() is asked first and an invalid one skips read(), the costly decoding. A
            // picture counts only if both succeed.
            if (image.size().isValid() && !image.read().isNull())
                ++decoded;
        }
    }
    return decoded;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least one page, which also keeps the image list from being empty.
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    std::vector<QImage> images;
    for (int i = 0; i < pages; ++i)
        images.push_back(picture(i));

    // Made once and used by all runs; its saved text is the input for "load" and "validation", so
    // these read what "save" writes.
    const Form::Handle form(makeForm(pages, images));
    QString text;
    form->save(&text);
    const QByteArray referenceText = referenceSave(images, pages);
    // The QString holds UTF-16, so it is converted to get a size in bytes that compares with the
    // reference's byte array.
    std::printf("%d pages, XML %.1f MB (reference %.1f MB)\n", pages, text.toUtf8().size() / 1048576.0,
                referenceText.size() / 1048576.0);

    // Each run appends one value per name. The names in the output loop and the ratios must match
    // those given to time() exactly: an unknown key would silently create an empty list.
    std::map<std::string, std::vector<double>> times;
    // Objects made inside the work are destroyed before the time is read, so freeing a loaded form
    // is part of its figure.
    const auto time = [&times](const char *name, const std::function<void()> &work) {
        QElapsedTimer timer;
        timer.start();
        work();
        times[name].push_back(timer.nsecsElapsed() / 1e6);
    };
    FormValidator validator;
    DocumentManager *store = DocumentManager::getInstance();
    // Each run goes through all phases in turn, so a slow spell of the machine is spread over them
    // and doesn't hit one phase alone.
    for (int run = 0; run < runs; ++run) {
        time("reference save", [&] { referenceSave(images, pages); });
        time("save", [&] {
            QString out;
            form->save(&out);
        });
        time("save with visitor", [&] {
            SaveVisitor visitor;
            qint64 seen = 0;
            // Fetching the XML text on each signal is the load a listener would put on saving; the
            // sum only gives the fetched text a use. The lambdas hold references to locals, which
            // live until the save has returned.
            QObject::connect(&visitor, &SaveVisitor::elementSaved, [&](const Element *) { seen += visitor.getXmlString().size(); });
            QObject::connect(&visitor, &SaveVisitor::pageSaved, [&](const Page *) { seen += visitor.getXmlString().size(); });
            QString out;
            form->save(&out, &visitor);
        });
        // Reads the reference writer's own output, not the form's text.
        time("reference load", [&] { referenceLoad(referenceText); });
        time("load", [&] {
            // A new form for each run, so nothing loaded earlier is left in it.
            const Form::Handle loaded(new Form());
            loaded->load(text);
        });
        time("validation", [&] { validator.validate(text); });
        time("store round trip", [&] {
            store->save(form.get(), QStringLiteral("bench"));
            // Loaded under the name just saved, within the same timing, so the figure is the sum
            // of both directions.
            const Form::Handle back(store->loadForm(QStringLiteral("bench")));
        });
    }
    for (const char *name : {"reference save", "save", "save with visitor", "reference load", "load", "validation",
                             "store round trip"}) {
        const auto &values = times[name];
        std::printf("%-20s median %8.0f ms  (", name, median(values));
        for (double v : values)
            std::printf(" %.0f", v);
        std::printf(" )\n");
    }
    // Ratios of medians, so a single slow run out of three doesn't move them. Above 1 the form
    // costs more than the plain pass.
    std::printf("save / reference save      %.2f\n", median(times["save"]) / median(times["reference save"]));
    std::printf("load / reference load      %.2f\n", median(times["load"]) / median(times["reference load"]));
    // Measured against the form's own save, not the reference, so it shows what the visitor and
    // its two listeners add.
    std::printf("save with visitor / save   %.2f\n", median(times["save with visitor"]) / median(times["save"]));
    return 0;
}
