// The live diagram window of "creatediagram" over a long trajectory: every step is drawn
// on a page within the largest page size, and no page size is warned about; a second run
// never deletes the steps the window is reading.
#include "quarrow/DiagramTestSupport.h"
#include "quarrow/gui/ModalHelpers.h"

#include "quarrow/graphics/GraphicsPage.h"
#include "quarrow/gui/CreateReportHandler.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/SceneView.h"
#include "quarrow/report/elements/ElementDiagram.h"
#include "quarrow/report/form/Page.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QAction>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QGraphicsScene>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QtTest>

#include <QMessageBox>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QWriteLocker>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using namespace diagramtest;
using qel::diagram::report::ElementDiagram;
using qel::diagram::report::gui::ReportViewer;
using qel::diagram::report::gui::SceneView;
using qel::gui::diagram::CreateReportHandler;
using qel::gui::diagram::DiagramSettingsDialog;
using qel::diagram::model::DiagramModel;

namespace {

std::vector<StepSpec> steps(int count)
{
    std::vector<StepSpec> result;
    for (int s = 0; s < count; ++s)
        result.push_back({{QStringLiteral("g0"), QColor(Qt::red), 1}});
    return result;
}

/// The settings dialog with the kind chosen over the data type and accepted; the window's
/// handler takes it over.
DiagramSettingsDialog *accepted(const QString &kind, const QString &dataType = QStringLiteral("Area"))
{
    auto *dialog = new DiagramSettingsDialog();
    dialog->dataTypeBox()->setCurrentText(dataType);
    dialog->kindBox()->setCurrentText(kind);
    dialog->accept();
    return dialog;
}

std::vector<StepSpec> twoGroupSteps(int count)
{
    std::vector<StepSpec> result;
    for (int s = 0; s < count; ++s)
        result.push_back({{QStringLiteral("g0"), QColor(Qt::red), 1, QVector3D(0, 0, 1), {QStringLiteral("g0")}},
                          {QStringLiteral("g1"), QColor(Qt::blue), 1, QVector3D(0, 1, 1), {QStringLiteral("g1")}}});
    return result;
}

/// Runs a hook once, at the first colour a diagram asks for while it reads the groups, and
/// hands the colours on to the model's own colour model.
class HookedColors : public qel::diagram::model::ModelColor
{
public:
    HookedColors(qel::util::VyrPointer<qel::diagram::model::ModelColor> own, std::function<void()> *hook)
        : m_Own(own), mp_Hook(hook)
    {
    }
    QBrush getColor(int step, int index) override
    {
        fire();
        return m_Own->getColor(step, index);
    }
    std::vector<QBrush> getColors(int step, int count) override
    {
        fire();
        return m_Own->getColors(step, count);
    }

private:
    void fire()
    {
        if (*mp_Hook) {
            const std::function<void()> hook = std::move(*mp_Hook);
            *mp_Hook = nullptr;
            hook();
        }
    }
    qel::util::VyrPointer<qel::diagram::model::ModelColor> m_Own;
    std::function<void()> *mp_Hook;
};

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

    // The live window is a workspace window shown maximised: restored and maximised again
    // it keeps the diagram at the window's height through every resize until the user
    // zooms, and a zoom then stays through resizes.
    void theDiagramKeepsItsFitThroughRestoreAndMaximise()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(40));
        DiagramSettingsDialog *dialog = accepted(QStringLiteral("Bardiagram"));
        QVERIFY(dialog->getDiagram());
        QMdiArea area;
        area.resize(1200, 900);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto *viewer = new ReportViewer();
        QMdiSubWindow *window = area.addSubWindow(viewer);
        CreateReportHandler handler(dialog, viewer);
        window->showMaximized();
        SceneView *view = viewer->getView();
        const auto fitted = [view] {
            for (QGraphicsItem *item : view->scene()->items())
                if (dynamic_cast<qel::diagram::report::graphics::GraphicsPage *>(item)) {
                    const int shown = view->mapFromScene(item->sceneBoundingRect()).boundingRect().height();
                    return shown >= view->viewport()->height() * 8 / 10 && shown <= view->viewport()->height() + 2;
                }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(fitted(), 10000);
        window->showNormal();
        window->resize(500, 350);
        QTRY_VERIFY_WITH_TIMEOUT(window->size() == QSize(500, 350) && fitted(), 10000);
        window->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized() && fitted(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(view->viewport()->height() > 600 && fitted(), 10000);

        // Zoomed by the user, the zoom stays.
        view->zoomToPage();
        const QTransform zoomed = view->transform();
        for (QAction *action : viewer->findChildren<QAction *>())
            if (action->text() == QStringLiteral("Zoom in (Ctrl++)"))
                action->trigger();
        QVERIFY(view->transform() != zoomed);
        const QTransform chosen = view->transform();
        window->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isMaximized(), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(view->transform(), chosen);
    }

    // The step numbers and scale labels of the live window read on its white page: at
    // least 4.5 : 1 against white, whatever faint colour the axis options give them.
    void theAxisNumbersReadOnWhite()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(12));
        DiagramSettingsDialog *dialog = accepted(QStringLiteral("Bardiagram"));
        QVERIFY(dialog->getDiagram());
        ReportViewer viewer;
        viewer.resize(1000, 700);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        CreateReportHandler handler(dialog, &viewer);
        QGraphicsScene *scene = viewer.getView()->scene();
        RecordingDevice device;
        {
            QPainter painter(&device);
            scene->render(&painter, QRectF(0, 0, 2000, 2000), scene->itemsBoundingRect());
        }
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        int numbers = 0;
        for (const Recorded::Text &text : device.recorded.texts) {
            bool number = false;
            text.text.toDouble(&number);
            if (!number)
                continue;
            ++numbers;
            const double contrast = 1.05 / (luminance(text.pen) + 0.05);
            QVERIFY2(contrast >= 4.5, qPrintable(text.text + QStringLiteral(" in ") + text.pen.name()));
        }
        QVERIFY(numbers >= 12);
    }

    // Exported while a run holds the results the diagram shows, the live window refuses
    // with the reason and writes nothing (never a page without its diagram); once the run
    // lets go, the export is written.
    void anExportWhileARunHoldsTheResultsIsRefused()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(6));
        ReportViewer viewer;
        CreateReportHandler handler(accepted(QStringLiteral("Bardiagram")), &viewer);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("live.png"));
        RunHoldingResults run(upper.groups);
        QString shown;
        modaltest::answerNextBox(QMessageBox::Ok, &shown);
        const bool exported = viewer.exportTo(file, 30);
        run.release();
        QVERIFY(!exported);
        QVERIFY2(shown.contains(QStringLiteral("being changed by a running command")), qPrintable(shown));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(viewer.exportTo(file, 30));
        QVERIFY(QFileInfo(file).size() > 0);
    }

    // A trajectory's start deletes the previous run's steps on its thread and writes its
    // own: the window reading the groups meanwhile (building its form, painting bars, a
    // legend or a hierarchy's circles and their precursors) holds that back until it has
    // read them, never reads a deleted group, and shows the new run afterwards.
    void aSecondRunNeverDeletesWhatTheWindowReads_data()
    {
        QTest::addColumn<QString>("dataType");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("painted");
        QTest::newRow("bars, form built") << QStringLiteral("Area") << QStringLiteral("Bardiagram") << false;
        QTest::newRow("bars, painted") << QStringLiteral("Area") << QStringLiteral("Bardiagram") << true;
        QTest::newRow("hierarchy, painted") << QStringLiteral("Hierarchy") << QStringLiteral("Hierarchydiagram") << true;
    }

    void aSecondRunNeverDeletesWhatTheWindowReads()
    {
        QFETCH(QString, dataType);
        QFETCH(QString, kind);
        QFETCH(bool, painted);
        ModelFixture upper(QStringLiteral("upper"), twoGroupSteps(4));
        DiagramSettingsDialog *dialog = accepted(kind, dataType);
        QCOMPARE(dialog->kindBox()->currentText(), kind);
        QVERIFY(dialog->getDiagram());
        ReportViewer viewer;
        viewer.resize(800, 600);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        CreateReportHandler handler(dialog, &viewer);

        qel::collision::Handler *controller = qel::collision::Handler::getInstance();
        std::atomic<bool> deleted{false};
        std::atomic<bool> done{false};
        bool deletedWhileRead = false;
        std::thread run;
        struct Joined
        {
            std::thread &thread;
            ~Joined()
            {
                if (thread.joinable())
                    thread.join();
            }
        } joined{run};
        // The second run starts while the window reads the first one's groups; unless the
        // window holds the results, its deletion is waited for before the reading goes on.
        std::function<void()> hook = [&] {
            QReadWriteLock *results = controller->getGuiDeleteLock();
            const bool free = results->tryLockForWrite();
            if (free)
                results->unlock();
            run = std::thread([&] {
                controller->deleteAllTimesteps();
                deleted = true;
                upper.refill();
                controller->syncTimeT();
                done = true;
            });
            while (free && !deleted)
                std::this_thread::yield();
            deletedWhileRead = deleted;
        };
        qel::util::VyrPointer<DiagramModel> model = handler.getDiagram()->getModel();
        std::vector<DiagramModel *> parts{model.get()};
        for (const auto &part : model->getDiagramModels())
            parts.push_back(part.get());
        for (DiagramModel *part : parts)
            if (part->getModelColor())
                part->setModelColor(qel::util::VyrPointer<qel::diagram::model::ModelColor>(
                    new HookedColors(part->getModelColor(), &hook)));

        if (painted) {
            QImage image(800, 600, QImage::Format_ARGB32);
            QPainter painter(&image);
            viewer.getView()->scene()->render(&painter);
        } else {
            handler.dataChanged();
        }
        QVERIFY2(!hook, "the window never read a group's colour");
        QVERIFY2(!deletedWhileRead, "the second run deleted the steps the window was reading");
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        // The new run's steps are shown.
        handler.dataChanged();
        QTRY_COMPARE_WITH_TIMEOUT(handler.getDiagram()->getModel()->getValueCountForStep(3), 2, 10000);
    }
};

QTEST_MAIN(TestLiveDiagramWindow)
#include "tst_livediagramwindow.moc"
