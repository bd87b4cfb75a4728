// Collision reports over generated results: two models of 500 time steps with 30 groups
// each. "createreport"'s page building with the default template (one bar diagram) and with
// a six-diagram template (bar, line, area, circle, hierarchy, stereo plot), split into its
// phases: the SVG drawings, the pages' text elements and layout, storing the form. Beside
// it, in the same run, the reference: per range the same drawing rendered once to SVG and
// the same values written as one HTML table laid out by one QTextDocument. Peak memory is
// the process's high-water mark after each phase (it only grows).
//
//   report_bench [steps] [groups]
#include "quarrow/DiagramHandler.h"
#include "quarrow/commands/CreateReport.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/models/QelDiagramModel.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/form/Page.h"

#include "kernel/main/app/Overseer.h"

#include "CollisionResultsFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <memory>

using qel::commands::diagram::CreateReport;
using qel::diagram::DiagramHandler;
using qel::diagram::diagrams::Diagram;

namespace {

// Picks the number out of the status line: from "VmHWM:   123456 kB" the first six characters go,
// trimming leaves "123456 kB", and the part before the blank is 123456. Gives -1 if the file can't
// be opened or has no such line.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Builds the template by letting DiagramHandler write one diagram of each kind, so the text has
// the form the handler itself produces. No document start is written: the result is a bare
// "reporttemplate" element.
QString sixDiagramTemplate()
{
    struct Kind
    {
        const char *name;
        int option;
    };
    // The order here is the order of the diagrams in the template. Each option goes to the stub
    // model its diagram is created with.
    const Kind kinds[] = {{"BarDiagram", 1},    {"LineDiagram", 2},      {"AreaDiagram", 4},
                          {"CircleDiagram", 1}, {"HierarchyDiagram", 16}, {"StereoPlotDiagram", 32}};
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("reporttemplate"));
    for (const Kind &kind : kinds) {
        qel::util::VyrPointer<qel::diagram::model::DiagramModel> stub(new qel::diagram::model::QelTemplateStub(kind.option, false));
        // Needed only until it has been written; the unique_ptr frees it at the end of each pass.
        std::unique_ptr<Diagram> diagram(
            DiagramHandler::createDiagram(DiagramHandler::getTypeByName(QLatin1String(kind.name)), 15, stub));
        DiagramHandler::save(diagram.get(), &writer);
    }
    writer.writeEndElement();
    return text;
}

// Times are in milliseconds, peaks in KiB as peakKiB returns them. runOurs leaves svg at 0; main
// fills it from svgOnly and then takes that share out of pages.
struct Phases
{
    double svg = 0, pages = 0, numbering = 0, store = 0, whole = 0;
    int count = 0;
    long peakAfterPages = 0, peakAfterStore = 0;
};

// The command's steps, timed one by one.
Phases runOurs()
{
    Phases p;
    QElapsedTimer whole;
    whole.start();
    // The caller owns these diagrams, hence the qDeleteAll further down.
    QList<Diagram *> diagrams = DiagramHandler::getInstance()->generateFromSettings();
    qel::diagram::report::Form::Handle form(new qel::diagram::report::Form());
    form->addPage(CreateReport::createTitlePage());
    QElapsedTimer t;
    for (Diagram *diagram : diagrams) {
        const int n = diagram->getModel()->getStepCount();
        // In single-step mode each step is a range of its own, so 500 steps give 500 ranges.
        const int k = diagram->isSingleStepMode() ? 1 : CreateReport::StepsPerRange;
        // Ranges are half-open and the last one may be short: 100 steps with k = 40 would give 0
        // to 40, 40 to 80 and 80 to 100.
        for (int from = 0; from < n; from += k) {
            const int to = std::min(from + k, n);
            diagram->setRangeLimit(quint64(from), quint64(to));
            diagram->calculatePaintBaseValues();
            // Started after the range is set up, so that work falls into the remainder printed as
            // "gen ms" and not into the pages.
            t.start();
            // createPages runs once, when the loop begins; the time covers it and adding its pages
            // to the form.
            for (qel::diagram::report::Page *page : CreateReport::createPages(diagram, from, to))
                form->addPage(page);
            p.pages += double(t.nsecsElapsed()) / 1e6;
        }
    }
    // The form is still counted and saved after this, so its pages must not refer back to the
    // diagrams.
    qDeleteAll(diagrams);
    p.peakAfterPages = peakKiB();
    // Includes the title page.
    p.count = int(form->getPages().size());
    t.start();
    // Stored under a fixed name, which main removes after each variant.
    qel::diagram::report::DocumentManager::getInstance()->save(form.get(), QStringLiteral("bench"));
    p.store = double(t.nsecsElapsed()) / 1e6;
    p.peakAfterStore = peakKiB();
    p.whole = double(whole.nsecsElapsed()) / 1e6;
    return p;
}

// The drawings alone, rendered as createPages renders them: their share of the pages.
double svgOnly()
{
    QList<Diagram *> diagrams = DiagramHandler::getInstance()->generateFromSettings();
    QElapsedTimer t;
    // Generating the diagrams is left out, and the time is read before they are deleted.
    t.start();
    for (Diagram *diagram : diagrams) {
        const int n = diagram->getModel()->getStepCount();
        const int k = diagram->isSingleStepMode() ? 1 : CreateReport::StepsPerRange;
        for (int from = 0; from < n; from += k) {
            diagram->setRangeLimit(quint64(from), quint64(std::min(from + k, n)));
            diagram->calculatePaintBaseValues();
            CreateReport::createSvg(diagram);
        }
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    qDeleteAll(diagrams);
    return ms;
}

// The same drawings rendered once and the same values as one HTML table per range in one
// QTextDocument.
double runReference(int *ranges)
{
    // Covers generating the diagrams, as the whole time in runOurs does, so the ratio compares
    // like with like.
    QElapsedTimer whole;
    whole.start();
    QList<Diagram *> diagrams = DiagramHandler::getInstance()->generateFromSettings();
    QTextDocument document;
    QString html = QStringLiteral("<html><body>");
    *ranges = 0;
    for (Diagram *diagram : diagrams) {
        const int n = diagram->getModel()->getStepCount();
        const int k = diagram->isSingleStepMode() ? 1 : CreateReport::StepsPerRange;
        for (int from = 0; from < n; from += k) {
            const int to = std::min(from + k, n);
            diagram->setRangeLimit(quint64(from), quint64(to));
            diagram->calculatePaintBaseValues();
            // Rendered for its cost alone; the drawing doesn't go into the HTML.
            const QByteArray svg = CreateReport::createSvg(diagram);
            Q_UNUSED(svg)
            html += QStringLiteral("<table>");
            // One row per step: the step number, then a cell for each value in its colour. Values
            // keep six significant digits, so 0.123456789 becomes 0.123457.
            for (int s = from; s < to; ++s) {
                html += QStringLiteral("<tr><td>%1</td>").arg(s);
                for (const Diagram::ValueEntry &e : diagram->getValues(unsigned(s)))
                    html += QStringLiteral("<td style=\"color:%1;\">%2</td>").arg(e.color.name(), QString::number(e.value, 'g', 6));
                html += QStringLiteral("</tr>");
            }
            html += QStringLiteral("</table>");
            // Counts over all diagrams together; main prints it beside the reference time.
            ++*ranges;
        }
    }
    html += QStringLiteral("</body></html>");
    document.setHtml(html);
    // Without a page height the document would be one endless page; with it, pageCount() has to
    // lay out the entire text, which is the work to be measured.
    document.setPageSize(QSizeF(1000, 700));
    // Volatile, so that the result counts as used and the call stays.
    volatile int pages = document.pageCount();
    Q_UNUSED(pages)
    qDeleteAll(diagrams);
    return double(whole.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Text that isn't a number reads as 0 and is raised to 1, so there is at least one step and
    // one group.
    const int steps = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    const int groups = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    QTemporaryDir dir;
    // Set before the models are built and the handler is initialised, and before the template
    // setting is changed below, so that these changes land in the temporary directory.
    qel::main::Overseer::getInstance()->setSettingsFile(dir.filePath(QStringLiteral("settings.ini")));
    benchfixture::buildModels(steps, groups);
    DiagramHandler::initialize();
    std::printf("report_bench: 2 models x %d steps x %d groups\n", steps, groups);
    std::printf("%-10s %9s %9s %9s %9s %9s %7s %9s %9s | %9s %7s %6s\n", "template", "whole ms", "svg ms", "pages ms",
                "store ms", "gen ms", "pages", "peak MiB", "+store", "ref ms", "ranges", "ratio");
    for (int variant = 0; variant < 2; ++variant) {
        // Without the key the default template applies; the second pass stores the six-diagram
        // text instead. Both the reference and our run then generate their diagrams from this
        // setting.
        if (variant == 0)
            qelSettings()->remove(QStringLiteral("settings/reporttemplate"));
        else
            qelSettings()->setValue(QStringLiteral("settings/reporttemplate"), sixDiagramTemplate());
        int ranges = 0;
        // Runs first, and the high-water mark never falls, so the peaks taken in runOurs can't be
        // lower than what the reference reached. The second variant likewise starts from the first
        // one's peak.
        const double reference = runReference(&ranges);
        Phases ours = runOurs();
        ours.svg = svgOnly();
        ours.pages -= ours.svg; // createPages renders the drawing itself
        // For "gen ms" the svg share cancels out: what remains is the whole time less createPages
        // and storing, so generating the diagrams, the title page, the range set-up and cleaning
        // up.
        std::printf("%-10s %9.0f %9.0f %9.0f %9.0f %9.0f %7d %9.1f %9.1f | %9.0f %7d %5.2fx\n",
                    variant == 0 ? "default" : "six", ours.whole, ours.svg, ours.pages, ours.store,
                    ours.whole - ours.svg - ours.pages - ours.store, ours.count, ours.peakAfterPages / 1024.0,
                    ours.peakAfterStore / 1024.0, reference, ranges, ours.whole / reference);
        // Takes the stored form away again, so the next variant doesn't find it.
        qel::diagram::report::DocumentManager::getInstance()->remove(QStringLiteral("bench"));
    }
    return 0;
}
