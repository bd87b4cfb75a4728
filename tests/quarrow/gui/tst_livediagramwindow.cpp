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
#include <QtTest>

#include <memory>

using namespace diagramtest;
using qel::diagram::report::ElementDiagram;
using qel::diagram::report::gui::ReportViewer;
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
};

QTEST_MAIN(TestLiveDiagramWindow)
#include "tst_livediagramwindow.moc"
