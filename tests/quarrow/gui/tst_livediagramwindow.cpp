// The live diagram window of "creatediagram" over a long trajectory: every step is drawn
// on a page within the largest page size, and no page size is warned about.
#include "quarrow/DiagramTestSupport.h"

#include "quarrow/graphics/GraphicsPage.h"
#include "quarrow/gui/CreateReportHandler.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/SceneView.h"
#include "quarrow/report/elements/ElementDiagram.h"
#include "quarrow/report/form/Page.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QComboBox>
#include <QGraphicsScene>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace diagramtest;
using qel::diagram::report::ElementDiagram;
using qel::diagram::report::gui::ReportViewer;
using qel::diagram::report::gui::SceneView;
using qel::gui::diagram::CreateReportHandler;
using qel::gui::diagram::DiagramSettingsDialog;

namespace {

std::vector<StepSpec> steps(int count)
{
    std::vector<StepSpec> result;
    for (int s = 0; s < count; ++s)
        result.push_back({{QStringLiteral("g0"), QColor(Qt::red), 1}});
    return result;
}

} // namespace

class TestLiveDiagramWindow : public QObject
{
    Q_OBJECT

    ControllerSetUp m_SetUp;

private slots:
    void initTestCase() { m_SetUp.begin(); }
    void cleanupTestCase() { m_SetUp.end(); }

    // Bars of 559 steps are wider than the largest page at one millimetre a unit: the
    // diagram is drawn smaller, whole, and the last step's label stands on the page.
    void everyStepOfALongRunIsOnThePage_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("559 steps") << 559;
        QTest::newRow("20 steps") << 20;
    }

    void everyStepOfALongRunIsOnThePage()
    {
        QFETCH(int, count);
        ModelFixture upper(QStringLiteral("upper"), steps(count));
        ModelFixture lower(QStringLiteral("lower"), steps(count));
        upper.refill();
        LogCapture log;
        auto *dialog = new DiagramSettingsDialog();
        dialog->kindBox()->setCurrentText(QStringLiteral("Bardiagram"));
        dialog->accept();
        QVERIFY(dialog->getDiagram());
        ReportViewer viewer;
        CreateReportHandler handler(dialog, &viewer);
        // A step more arrives as the run goes on: the form is built again.
        handler.dataChanged();
        handler.dataChanged();
        QVERIFY(!log.contains(QStringLiteral("is out of range")));

        const auto &pages = viewer.getForm()->getPages();
        QCOMPARE(pages.size(), size_t(1));
        const qel::diagram::report::Page &page = *pages.front();
        QVERIFY(page.getPageWidth() <= qel::diagram::report::xml::MaxPageSize);
        ElementDiagram *element = nullptr;
        for (qel::diagram::report::Element *e : page.getElements())
            element = element ? element : dynamic_cast<ElementDiagram *>(e);
        QVERIFY(element);
        const QSize whole = handler.getDiagram()->getSize();
        QVERIFY(element->getWidth() <= page.getPageWidth());
        QVERIFY(std::abs(element->getWidth() - whole.width() * element->getScale()) <= 1.0);
        QCOMPARE(element->getScale() < 1.0, whole.width() > qel::diagram::report::xml::MaxPageSize);

        // Drawn as shown: the last step's number lies on the page.
        QGraphicsScene *scene = viewer.getView()->scene();
        QGraphicsItem *pageItem = nullptr;
        for (QGraphicsItem *item : scene->items())
            if (dynamic_cast<qel::diagram::report::graphics::GraphicsPage *>(item))
                pageItem = item;
        QVERIFY(pageItem);
        const QRectF source = pageItem->sceneBoundingRect();
        RecordingDevice device;
        {
            QPainter painter(&device);
            scene->render(&painter, QRectF(0, 0, 2000, 2000 * source.height() / source.width()), source);
        }
        const QString last = QString::number(count - 1);
        bool onPage = false;
        for (const Recorded::Text &text : device.recorded.texts)
            if (text.text == last)
                onPage = onPage || (text.position.x() > 0 && text.position.x() < 2000);
        QVERIFY2(onPage, qPrintable(last));
    }

    // A diagram far wider than high fills the window's height, where its labels can be
    // read, and scrolls along its steps; a new step keeps it so.
    void theDiagramFillsTheWindowsHeight_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::newRow("20 bars") << QStringLiteral("Bardiagram") << 20;
        QTest::newRow("263 lines") << QStringLiteral("Linediagram") << 263;
    }

    void theDiagramFillsTheWindowsHeight()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        ModelFixture upper(QStringLiteral("upper"), steps(count));
        ModelFixture lower(QStringLiteral("lower"), steps(count));
        upper.refill();
        auto *dialog = new DiagramSettingsDialog();
        dialog->kindBox()->setCurrentText(kind);
        dialog->accept();
        QVERIFY(dialog->getDiagram());
        ReportViewer viewer;
        viewer.resize(1600, 1000);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        CreateReportHandler handler(dialog, &viewer);
        SceneView *view = viewer.getView();
        const auto shownHeight = [view] {
            for (QGraphicsItem *item : view->scene()->items())
                if (dynamic_cast<qel::diagram::report::graphics::GraphicsPage *>(item))
                    return view->mapFromScene(item->sceneBoundingRect()).boundingRect().height();
            return 0;
        };
        // Fitted at once; the viewer's own first fit, 100 ms after it was made, keeps it so.
        // 10 s at most for the window's layout on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(shownHeight() >= view->viewport()->height() * 8 / 10, 10000);
        QVERIFY(view->horizontalScrollBar()->maximum() > 0);
        handler.dataChanged();
        QVERIFY2(shownHeight() >= view->viewport()->height() * 8 / 10, qPrintable(QString::number(shownHeight())));
    }
};

QTEST_MAIN(TestLiveDiagramWindow)
#include "tst_livediagramwindow.moc"
