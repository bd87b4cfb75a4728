// "createreport": ranges and their headers, single-step and stereo-plot pages, table and
// list layouts with continuation pages (nothing starts beyond the right edge), page
// counters, valid SVG drawings, the name clash and refusals, and structure changes kept
// from the scene while the report reads it. The report kept by a saved and loaded project
// is checked by the main job.
#include "RunScriptLine.h"
#include "quarrow/DiagramTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/scene/StructureHolders.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/commands/CreateReport.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/models/QelDiagramModel.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/export/ReportExport.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementSvg.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/form/Page.h"

#include <QFontMetricsF>
#include <QProcess>
#include <QRegularExpression>
#include <QReadWriteLock>
#include <QSettings>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTransform>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using namespace diagramtest;
using qel::commands::diagram::CreateReport;
using qel::diagram::DiagramHandler;
using qel::diagram::diagrams::Diagram;
using qel::diagram::report::DocumentManager;
using qel::diagram::report::Element;
using qel::diagram::report::ElementGroup;
using qel::diagram::report::ElementSvg;
using qel::diagram::report::ElementText;
using qel::diagram::report::Form;
using qel::diagram::report::Page;

namespace {
const QString TemplateKey = QStringLiteral("settings/reporttemplate");

ElementGroup *group(const Page *page, const QString &id)
{
    const Element::Handle found = page->findElement(id);
    return found && found->isGroup() ? static_cast<ElementGroup *>(found.get()) : nullptr;
}

QList<ElementText *> texts(const ElementGroup *group)
{
    QList<ElementText *> result;
    if (group)
        for (Element *e : group->getElements())
            if (auto *text = dynamic_cast<ElementText *>(e))
                result << text;
    return result;
}

QList<ElementSvg *> drawings(const ElementGroup *group)
{
    QList<ElementSvg *> result;
    if (group)
        for (Element *e : group->getElements())
            if (auto *svg = dynamic_cast<ElementSvg *>(e))
                result << svg;
    return result;
}

QString header(const Page *page)
{
    const QList<ElementText *> t = texts(group(page, QStringLiteral("pageheader")));
    return t.isEmpty() ? QString() : t.front()->getText();
}

QString counter(const Page *page)
{
    ElementGroup *footer = group(page, QStringLiteral("pagefooter"));
    const Element::Handle c = footer ? footer->findElement(QStringLiteral("pagecounter")) : Element::Handle();
    auto *text = dynamic_cast<ElementText *>(c.get());
    return text ? text->getText() : QString();
}

// A template of one diagram of that kind over a template stub.
QString templateOf(const std::type_info *kind, int option, int decorations)
{
    qel::util::VyrPointer<qel::diagram::model::DiagramModel> stub(new qel::diagram::model::QelTemplateStub(option, false));
    std::unique_ptr<Diagram> diagram(DiagramHandler::createDiagram(kind, decorations, stub));
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("reporttemplate"));
    DiagramHandler::save(diagram.get(), &writer);
    writer.writeEndElement();
    return text;
}

std::vector<StepSpec> steps(int count, int groups)
{
    std::vector<StepSpec> result;
    for (int s = 0; s < count; ++s) {
        StepSpec step;
        for (int g = 0; g < groups; ++g)
            step.push_back({QStringLiteral("g%1").arg(g), QColor::fromHsv(40 * g, 255, 200), 1});
        result.push_back(step);
    }
    return result;
}

std::unique_ptr<Form> runReport(QString *name = nullptr)
{
    CreateReport command;
    command.execute();
    if (name)
        *name = command.getReportName();
    if (command.getReportName().isEmpty())
        return nullptr;
    return std::unique_ptr<Form>(DocumentManager::getInstance()->loadForm(command.getReportName()));
}

// Every element of the page starts inside it.
bool startsInside(const Page *page)
{
    for (ElementGroup *g : {group(page, QStringLiteral("pagecontent")), group(page, QStringLiteral("pageheader"))})
        for (Element *e : g->getElements())
            if (e->getX() >= page->getPageWidth() - page->getMarginRight() + 0.01f)
                return false;
    return true;
}

using Rows = std::vector<std::vector<double>>;

/// The contrast of a colour against the white page (WCAG: 4.5 : 1 is asked of body text).
double contrastOnWhite(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 1.05 / (0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF()) + 0.05);
}

/// A text of an SVG drawing as the generator wrote it: its fill and the box of its ink in
/// the drawing's units.
struct SvgText
{
    QString text;
    QColor fill;
    QRectF box;
};

std::vector<SvgText> svgTexts(const QByteArray &svg)
{
    static const QRegularExpression matrix(QStringLiteral("matrix\\(([^,]+),([^,]+),([^,]+),([^,]+),([^,]+),([^)]+)\\)"));
    std::vector<SvgText> texts;
    QXmlStreamReader reader(svg);
    QTransform transform;
    QFont font;
    const auto takeFont = [&font](const QXmlStreamAttributes &a) {
        if (a.hasAttribute(QStringLiteral("font-family")))
            font.setFamily(a.value(QStringLiteral("font-family")).toString().remove(QLatin1Char('\'')));
        if (a.hasAttribute(QStringLiteral("font-size")))
            font.setPixelSize(qMax(1, qRound(a.value(QStringLiteral("font-size")).toDouble())));
        if (a.hasAttribute(QStringLiteral("font-weight")))
            font.setBold(a.value(QStringLiteral("font-weight")).toInt() >= 600);
        if (a.hasAttribute(QStringLiteral("font-style")))
            font.setItalic(a.value(QStringLiteral("font-style")) != QLatin1String("normal"));
    };
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        if (reader.name() == QLatin1String("g")) {
            const QRegularExpressionMatch m = matrix.match(a.value(QStringLiteral("transform")).toString());
            transform = m.hasMatch() ? QTransform(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                                                  m.captured(4).toDouble(), m.captured(5).toDouble(), m.captured(6).toDouble())
                                     : QTransform();
            takeFont(a);
        } else if (reader.name() == QLatin1String("text")) {
            takeFont(a);
            const QPointF at(a.value(QStringLiteral("x")).toDouble(), a.value(QStringLiteral("y")).toDouble());
            const QColor fill(a.value(QStringLiteral("fill")).toString());
            const QString text = reader.readElementText();
            const QRectF ink = QFontMetricsF(font).tightBoundingRect(text).translated(at);
            texts.push_back({text, fill, transform.mapRect(ink)});
        }
    }
    return texts;
}

/// The text of a PDF as poppler reads it; empty when pdftotext failed.
QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

class TestCreateReport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        qel::collision::Handler::getInstance();
    }

    void cleanup()
    {
        qelSettings()->remove(TemplateKey);
        DocumentManager::getInstance()->clear();
    }

    void cleanupTestCase() { qel::collision::Handler::destroyInstance(); }

    void oneModelOnlyWarns()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(3, 1));
        LogCapture log;
        // The script line fails with the reason.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("createreport")),
                 QStringLiteral("A diagram needs at least two models"));
        QVERIFY(log.contains(QStringLiteral("A diagram needs at least two models")));
        QVERIFY(DocumentManager::getInstance()->getNames().isEmpty());
    }

    // 45 steps of the default template (one bar diagram): ranges 0-19, 20-39, 40-44.
    void rangesHeadersCountersAndDrawings()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(45, 1));
        ModelFixture lower(QStringLiteral("lower"), steps(45, 1));
        upper.refill();
        {
            const QList<Diagram *> diagrams = DiagramHandler::getInstance()->generateFromSettings();
            QCOMPARE(CreateReport::estimatePages(diagrams), 3);
            qDeleteAll(diagrams);
        }
        QString name;
        std::unique_ptr<Form> form = runReport(&name);
        QVERIFY(form);
        QVERIFY(name.startsWith(QStringLiteral("Report (")));
        const auto &pages = form->getPages();
        QCOMPARE(int(pages.size()), 4);
        QVERIFY(texts(group(pages[0].get(), QStringLiteral("pagecontent"))).front()->getText().contains(QStringLiteral("-Report-")));
        QCOMPARE(counter(pages[0].get()), QString()); // the title page shows no number
        const QStringList expected{QStringLiteral("Timesteps 0 to 19"), QStringLiteral("Timesteps 20 to 39"),
                                   QStringLiteral("Timesteps 40 to 44")};
        for (int i = 1; i < 4; ++i) {
            const Page *page = pages[size_t(i)].get();
            QVERIFY2(header(page).contains(expected[i - 1]), qPrintable(header(page)));
            QVERIFY(counter(page).contains(QStringLiteral("Page %1 of 4").arg(i + 1)));
            QVERIFY(page->getPageWidth() > page->getPageHeight()); // landscape
            const QList<ElementSvg *> svg = drawings(group(page, QStringLiteral("pagecontent")));
            QCOMPARE(svg.size(), 1);
            QVERIFY(QSvgRenderer(svg.front()->getSvgData()).isValid());
            // Table: the first column holds the step numbers.
            QStringList numbers;
            for (ElementText *t : texts(group(page, QStringLiteral("pagecontent"))))
                numbers << t->getText();
            QVERIFY(numbers.contains(QString::number(20 * (i - 1))));
        }
        // Two reports in the same minute keep both. A slow machine may pass into the next
        // second or minute before the second report: the names the clock can give in the
        // next two minutes are taken beforehand, so the second report always meets a clash.
        DocumentManager *store = DocumentManager::getInstance();
        QStringList taken;
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = 0; s <= 120; ++s) {
            const QString candidate =
                QStringLiteral("Report (%1)").arg(QLocale::system().toString(now.addSecs(s), QLocale::ShortFormat));
            if (!store->exists(candidate)) {
                store->addDocument(candidate, new qel::diagram::report::Document(candidate, qel::diagram::report::Document::FORM));
                taken << candidate;
            }
        }
        QString second;
        QVERIFY(runReport(&second));
        QVERIFY2(second.endsWith(QStringLiteral(" (2)")), qPrintable(second));
        const QString clashed = second.chopped(4);
        QVERIFY2(clashed == name || taken.contains(clashed), qPrintable(second));
        QVERIFY(store->exists(name));
        QVERIFY(store->exists(second));
        QCOMPARE(store->getNames().size(), 2 + taken.size());
    }

    // The bars are drawn scaled to a fixed height, but the value table under them lists the
    // values the bars stand for, with six significant digits and the unit: read back from
    // the exported PDF. Perimeters (2 + sqrt 2 a triangle) show digits two decimals lose.
    void valueTableHoldsTheValuesWithTheirUnit_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("absent");
        // Areas 4.5, 4 and 1.5 (nine, eight and three triangles of 0.5) on the upper jaw.
        QTest::newRow("area") << 1 << QStringList{"4.5 qmm", "4 qmm", "1.5 qmm", "0.5 qmm"}
                              << QStringList{"4.50", "4.00", "1.50", "0.50", "400", "355.5", "133.3"};
        QTest::newRow("perimeter") << 4 << QStringList{"30.7279 mm", "27.3137 mm", "10.2426 mm", "3.41421 mm"}
                                   << QStringList{"30.73 ", "27.31 ", "10.24 ", "3.41 "};
    }

    void valueTableHoldsTheValuesWithTheirUnit()
    {
        QFETCH(int, option);
        QFETCH(QStringList, values);
        QFETCH(QStringList, absent);
        std::vector<StepSpec> upperSteps;
        for (int faces : {9, 8, 3})
            upperSteps.push_back({{QStringLiteral("g"), QColor(200, 40, 40), faces}});
        ModelFixture upper(QStringLiteral("upper"), upperSteps);
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        qelSettings()->setValue(TemplateKey, templateOf(&typeid(qel::diagram::diagrams::BarDiagram), option, 0));
        std::unique_ptr<Form> form = runReport();
        QVERIFY(form);
        const QString pdf = m_Dir.filePath(QStringLiteral("values.pdf"));
        QVERIFY(qel::diagram::report::ReportExport::toPdf(*form, pdf));
        const QString text = pdfText(pdf);
        QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
        for (const QString &value : values)
            QVERIFY2(text.contains(value), qPrintable(value + QStringLiteral(" missing in:\n") + text));
        // Neither rounded values nor the heights the bars are scaled to reach the table.
        for (const QString &wrong : absent)
            QVERIFY2(!text.contains(wrong), qPrintable(wrong + QStringLiteral(" in:\n") + text));
    }

    // Each page's drawing is scaled to that page; its texts (legend, axis and value labels)
    // are at least 2.5 mm tall (readable at 100 % zoom and printed at 150 dpi), also when 20
    // steps make it wide, and no taller than the page's heading (13 pt), also on the page of
    // a single step after a wide one.
    void drawingTextsStayReadableOnEveryPage_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("6 steps") << 6;
        QTest::newRow("20 steps") << 20;
        QTest::newRow("21 steps: a wide page, then one step") << 21;
    }

    void drawingTextsStayReadableOnEveryPage()
    {
        QFETCH(int, count);
        ModelFixture upper(QStringLiteral("upper"), steps(count, 3));
        ModelFixture lower(QStringLiteral("lower"), steps(count, 2));
        upper.refill();
        qelSettings()->setValue(TemplateKey, templateOf(&typeid(qel::diagram::diagrams::BarDiagram), 1,
                                                        DiagramHandler::LegendBit | DiagramHandler::XYAxisBit));
        std::unique_ptr<Form> form = runReport();
        QVERIFY(form);
        const double heading = 13.0 * 25.4 / 72.0;
        const QRegularExpression anyText(QStringLiteral("<text [^>]*font-size=\"([0-9.]+)\"[^>]*>([^<]*)</text>"));
        const QRegularExpression legendText(QStringLiteral("^(upper|lower): g\\d$"));
        int drawingPages = 0;
        for (const auto &page : form->getPages()) {
            ElementSvg *drawing = drawings(group(page.get(), QStringLiteral("pagecontent"))).value(0);
            if (!drawing)
                continue;
            ++drawingPages;
            const double millimetresPerUnit =
                drawing->getWidth() / QSvgRenderer(drawing->getSvgData()).defaultSize().width();
            const QString svg = QString::fromUtf8(drawing->getSvgData());
            int texts = 0, legends = 0;
            for (auto match = anyText.globalMatch(svg); match.hasNext(); ++texts) {
                const QRegularExpressionMatch m = match.next();
                const double millimetres = m.captured(1).toDouble() * millimetresPerUnit;
                QVERIFY2(millimetres >= 2.49 && millimetres <= heading + 0.01,
                         qPrintable(QStringLiteral("page %1, \"%2\": %3 mm").arg(drawingPages).arg(m.captured(2)).arg(millimetres)));
                legends += legendText.match(m.captured(2)).hasMatch() ? 1 : 0;
            }
            QVERIFY(texts > legends);
            QCOMPARE(legends, 5);
        }
        QCOMPARE(drawingPages, (count + 19) / 20);
    }

    // A page of 20 steps is read as drawn: no two texts of its drawing (step numbers, scale
    // labels, value labels, units, legend) cover each other, every one reads on the white
    // page, and the drawing is no strip (a taller plot, fewer labels where they crowd).
    void twentyStepPagesCanBeRead_data()
    {
        QTest::addColumn<int>("upperGroups");
        QTest::addColumn<int>("lowerGroups");
        QTest::newRow("one group each") << 1 << 1;
        QTest::newRow("two and three groups") << 2 << 3;
        QTest::newRow("five and four groups") << 5 << 4;
    }

    void twentyStepPagesCanBeRead()
    {
        QFETCH(int, upperGroups);
        QFETCH(int, lowerGroups);
        const auto make = [](int groups, int seed) {
            std::vector<StepSpec> result;
            for (int s = 0; s < 20; ++s) {
                StepSpec step;
                for (int g = 0; g < groups; ++g)
                    step.push_back({QStringLiteral("g%1").arg(g), QColor::fromHsv(40 * g, 255, 200),
                                    1 + (7 * s + 3 * g + seed) % 13});
                result.push_back(step);
            }
            return result;
        };
        ModelFixture upper(QStringLiteral("upper"), make(upperGroups, 1));
        ModelFixture lower(QStringLiteral("lower"), make(lowerGroups, 5));
        upper.refill();
        std::unique_ptr<Form> form = runReport(); // the default template: bars, axes, legend
        QVERIFY(form);
        QVERIFY(form->getPages().size() >= 2);
        const Page *page = form->getPages()[1].get();
        ElementSvg *drawing = drawings(group(page, QStringLiteral("pagecontent"))).value(0);
        QVERIFY(drawing);
        QVERIFY2(drawing->getHeight() >= 40.0f, qPrintable(QString::number(drawing->getHeight())));

        const std::vector<SvgText> drawn = svgTexts(drawing->getSvgData());
        QVERIFY(drawn.size() > 20);
        QStringList tooFaint;
        for (const SvgText &text : drawn)
            if (contrastOnWhite(text.fill) < 4.5)
                tooFaint << text.text + QLatin1Char(' ') + text.fill.name();
        QVERIFY2(tooFaint.isEmpty(), qPrintable(tooFaint.join(QStringLiteral(", "))));
        // The texts' ink may touch; a hundredth of the smaller box's side on both axes
        // counts as covering.
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                const QRectF both = drawn[i].box & drawn[j].box;
                const double side = std::min(std::min(drawn[i].box.width(), drawn[i].box.height()),
                                             std::min(drawn[j].box.width(), drawn[j].box.height()));
                QVERIFY2(both.width() <= side * 0.01 || both.height() <= side * 0.01,
                         qPrintable(QStringLiteral("\"%1\" and \"%2\"").arg(drawn[i].text, drawn[j].text)));
            }
    }

    // Values are written in their group's hue, dark enough to read on the white page
    // (contrast at least 4.5 : 1): yellow and yellow-green are not faint.
    void valueTextsReadOnWhite_data()
    {
        QTest::addColumn<bool>("table");
        QTest::newRow("table") << true;
        QTest::newRow("list") << false;
    }

    void valueTextsReadOnWhite()
    {
        QFETCH(bool, table);
        const QList<QColor> light{QColor(154, 205, 50), QColor(255, 255, 0), QColor(173, 255, 47)};
        std::vector<StepSpec> upperSteps;
        for (int s = 0; s < 3; ++s) {
            StepSpec step;
            for (int g = 0; g < (table ? 3 : 1 + s); ++g)
                step.push_back({QStringLiteral("g%1").arg(g), light[g], 1 + g});
            upperSteps.push_back(step);
        }
        ModelFixture upper(QStringLiteral("upper"), upperSteps);
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        std::unique_ptr<Form> form = runReport();
        QVERIFY(form);
        const QRegularExpression colour(QStringLiteral("color:\\s*(#[0-9a-fA-F]{6})"));
        int coloured = 0;
        for (size_t p = 1; p < form->getPages().size(); ++p)
            for (ElementText *text : texts(group(form->getPages()[p].get(), QStringLiteral("pagecontent"))))
                for (auto match = colour.globalMatch(text->getText() + text->getStyle()); match.hasNext(); ++coloured) {
                    const QColor c(match.next().captured(1));
                    const double contrast = contrastOnWhite(c);
                    QVERIFY2(contrast >= 4.5, qPrintable(c.name() + QStringLiteral(": %1").arg(contrast)));
                }
        QVERIFY(coloured >= 9);
    }

    void singleStepPages()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(3, 2));
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        qelSettings()->setValue(TemplateKey, templateOf(&typeid(qel::diagram::diagrams::CircleDiagram), 1, 0));
        std::unique_ptr<Form> form = runReport();
        QVERIFY(form);
        QCOMPARE(int(form->getPages().size()), 4);
        for (int i = 1; i < 4; ++i)
            QVERIFY2(header(form->getPages()[size_t(i)].get()).contains(QStringLiteral("Timestep %1<").arg(i - 1)),
                     qPrintable(header(form->getPages()[size_t(i)].get())));
        QVERIFY(counter(form->getPages()[1].get()).contains(QStringLiteral("Page 2 of 4")));
    }

    void stereoPlotPagesHoldOnlyTheDrawing()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(2, 2));
        ModelFixture lower(QStringLiteral("lower"), steps(2, 1));
        upper.refill();
        qelSettings()->setValue(TemplateKey, templateOf(&typeid(qel::diagram::diagrams::StereoPlotDiagram), 32, 0));
        std::unique_ptr<Form> form = runReport();
        QVERIFY(form);
        QVERIFY(form->getPages().size() >= 2);
        for (size_t i = 1; i < form->getPages().size(); ++i) {
            const Page *page = form->getPages()[i].get();
            QVERIFY(page->getPageWidth() < page->getPageHeight()); // portrait
            ElementGroup *content = group(page, QStringLiteral("pagecontent"));
            QCOMPARE(int(content->getElements().size()), 1);
            ElementSvg *svg = drawings(content).value(0);
            QVERIFY(svg);
            QVERIFY(svg->getWidth() <= page->getContentRect().width() + 0.01);
            QVERIFY(svg->getHeight() <= page->getContentRect().height() - 5 + 0.01);
        }
    }

    // While the controller deletes results (its GUI delete lock written), the report waits
    // and reads nothing; it goes on once the lock is free.
    void readsTheResultsUnderTheDeleteLock()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(3, 1));
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        QReadWriteLock *lock = qel::collision::Handler::getInstance()->getGuiDeleteLock();
        lock->lockForWrite();
        std::atomic<bool> done{false};
        QString name;
        std::thread worker([&] {
            CreateReport command;
            command.execute();
            name = command.getReportName();
            done = true;
        });
        QTest::qWait(300);
        const bool finishedWhileLocked = done.load();
        lock->unlock();
        worker.join();
        QVERIFY(!finishedWhileLocked);
        QVERIFY(!name.isEmpty());
        QVERIFY(DocumentManager::getInstance()->exists(name));
    }

    void structureChangesAndTheReportDoNotOverlap()
    {
        namespace holders = qel::scene::structureholders;
        ModelFixture upper(QStringLiteral("upper"), steps(3, 1));
        ModelFixture lower(QStringLiteral("lower"), steps(3, 1));
        upper.refill();
        const auto scene = qel::scene::GlobalScene::get();
        {
            // A change that passed its check runs to its end before the report reads.
            auto change = std::make_unique<holders::ChangeClaim>(*scene);
            std::atomic<bool> done{false};
            std::thread report([&] {
                CreateReport command;
                command.execute();
                done = true;
            });
            // Also when a check fails: nothing may be left waiting.
            auto end = qScopeGuard([&] {
                change.reset();
                report.join();
            });
            QTRY_COMPARE(holders::waitingComputations(*scene), 1);
            QVERIFY(!done);
            change.reset();
            end.dismiss();
            report.join();
            QVERIFY(done);
        }
        // Held while it reads (the results' delete lock is taken), the report refuses a
        // change on the application thread and makes one on a command thread wait.
        QReadWriteLock *lock = qel::collision::Handler::getInstance()->getGuiDeleteLock();
        lock->lockForWrite();
        QString name;
        std::atomic<int> granted{-1};
        std::thread report([&] {
            CreateReport command;
            command.execute();
            name = command.getReportName();
        });
        std::thread change;
        auto end = qScopeGuard([&] {
            lock->unlock();
            report.join();
            if (change.joinable())
                change.join();
        });
        QTRY_COMPARE(holders::ChangeClaim(*scene).refusal(), holders::Refusal::Report);
        change = std::thread([&] { granted = holders::ChangeClaim(*scene).granted() ? 1 : 0; });
        QTRY_COMPARE(holders::waitingChanges(*scene), 1);
        QCOMPARE(granted.load(), -1);
        end.dismiss();
        lock->unlock();
        report.join();
        change.join();
        QCOMPARE(granted.load(), 1);
        QVERIFY(!name.isEmpty());
    }

    void noTemplateDiagramsNoReport()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(2, 1));
        ModelFixture lower(QStringLiteral("lower"), steps(2, 1));
        qelSettings()->setValue(TemplateKey, QStringLiteral("<reporttemplate></reporttemplate>"));
        LogCapture log;
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("createreport")),
                 QStringLiteral("There are no diagrams for generating a report defined!"));
        QVERIFY(log.contains(QStringLiteral("There are no diagrams for generating a report defined!")));
    }

    // The layouts over a table of values: equal counts give a table continuing in blocks
    // to the right and on continuation pages, differing counts one line per step.
    void layouts_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("values");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<bool>("continued");
        QTest::addColumn<int>("pointSize"); // of the program's font (cells take it); 0 keeps it
        QTest::newRow("small table") << 5 << 3 << true << false << 0;
        QTest::newRow("table in blocks, last block on a continuation page") << 60 << 40 << true << true << 0;
        // Wider cells: blocks that start inside the page but would run past its edge.
        for (int size : {11, 13, 16})
            QTest::newRow(qPrintable(QStringLiteral("table in blocks, font %1 pt").arg(size))) << 60 << 40 << true << true << size;
        QTest::newRow("short list") << 5 << 3 << false << false << 0;
        QTest::newRow("wide list narrowed and continued") << 60 << 60 << false << true << 0;
    }

    void layouts()
    {
        QFETCH(int, steps);
        QFETCH(int, values);
        QFETCH(bool, equal);
        QFETCH(int, pointSize);
        const QFont programFont = QGuiApplication::font();
        QFont font = programFont;
        if (pointSize > 0)
            font.setPointSize(pointSize);
        QGuiApplication::setFont(font);
        const auto restoreFont = qScopeGuard([&programFont] { QGuiApplication::setFont(programFont); });
        QFETCH(bool, continued);
        Rows rows;
        for (int s = 0; s < steps; ++s) {
            const int n = equal ? values : (s % 3 == 1 ? 0 : values + s % 2);
            rows.push_back(std::vector<double>(size_t(n), equal ? 1.0 + s : 1000.5 + s));
        }
        qel::util::VyrPointer<qel::diagram::model::DiagramModel> model(new TableModel(rows, 0));
        qel::diagram::diagrams::BarDiagram diagram(model);
        diagram.setRangeLimit(0, quint64(steps));
        diagram.calculatePaintBaseValues();
        const QList<Page *> pages = CreateReport::createPages(&diagram, 0, steps);
        QVERIFY(!pages.isEmpty());
        if (qEnvironmentVariableIsSet("REPORT_DEBUG"))
            for (const Page *page : pages)
                for (ElementText *t : texts(group(page, QStringLiteral("pagecontent"))))
                    qInfo() << page << t->getX() << t->getY() << t->getWidth() << t->getHeight() << t->getText().left(20);
        QCOMPARE(pages.size() > 1, continued);
        QStringList lines;
        for (int i = 0; i < pages.size(); ++i) {
            const Page *page = pages[i];
            QVERIFY2(startsInside(page), qPrintable(QString::number(i)));
            QCOMPARE(header(page), header(pages.front()));
            QCOMPARE(drawings(group(page, QStringLiteral("pagecontent"))).size(), i == 0 ? 1 : 0);
            for (ElementText *t : texts(group(page, QStringLiteral("pagecontent")))) {
                lines << t->getText();
                QVERIFY(t->getX() + t->getWidth() <= page->getPageWidth() - page->getMarginRight() + 0.01f || equal);
            }
        }
        if (equal) {
            for (int s = 0; s < steps; ++s)
                QVERIFY(lines.contains(QString::number(s)));
            // Every cell at least once; a block wider than a page repeats its step column on
            // each part (values with their decimals make blocks of 40 columns that wide).
            QVERIFY(lines.size() >= steps * (values + 1));
        } else {
            QCOMPARE(lines.size(), steps);
            QCOMPARE(lines[1], QStringLiteral("1 : 0"));
            QVERIFY(lines[0].startsWith(QStringLiteral("0 : <span style=\"color:")));
        }
        qDeleteAll(pages);
    }

    void emptyRangeGetsNoPage()
    {
        qel::util::VyrPointer<qel::diagram::model::DiagramModel> model(new TableModel({{}, {}}));
        qel::diagram::diagrams::BarDiagram diagram(model);
        QVERIFY(CreateReport::createPages(&diagram, 0, 2).isEmpty());
    }
};

QTEST_MAIN(TestCreateReport)
#include "tst_createreport.moc"
