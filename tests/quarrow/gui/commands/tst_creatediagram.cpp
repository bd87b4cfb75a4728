// "creatediagram" in the main window's workspace: the dialog's kind titles a maximised
// viewer window holding one page of the diagram's size; new data rebuild the page, "Setup"
// swaps the diagram, the model's removal closes the window. DiagramWidget follows its
// model the same way.
#include "quarrow/DiagramTestSupport.h"
#include "RunScriptLine.h"

#include "kernel/main/app/Overseer.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/gui/DiagramWidget.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/commands/CreateDiagram.h"
#include "quarrow/models/QelDiagramModel.h"
#include "quarrow/report/elements/ElementDiagram.h"
#include "quarrow/report/form/Page.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

using namespace diagramtest;
using qel::commands::diagram::CreateDiagram;
using qel::diagram::diagrams::Diagram;
using qel::diagram::report::ElementDiagram;
using qel::diagram::report::gui::ReportViewer;
using qel::gui::diagram::DiagramSettingsDialog;

namespace {

// Each step holds one red group g0 whose number runs 1, 2, 3 and starts over: four steps give 1,
// 2, 3, 1.
std::vector<StepSpec> steps(int count)
{
    std::vector<StepSpec> result;
    for (int s = 0; s < count; ++s)
        result.push_back({{QStringLiteral("g0"), QColor(Qt::red), 1 + s % 3}});
    return result;
}

/// Runs `choose` on the next modal settings dialog, then presses Ok (or Cancel).
void answerDialog(std::function<void(DiagramSettingsDialog *)> choose, bool accept = true)
{
    // Must be called before the command that opens the dialog, since that call does not return
    // until the dialog is closed. The timer fires inside the dialog's own event loop; choose is
    // captured by value because this function has returned by then.
    QTimer::singleShot(0, [choose, accept] {
        auto *dialog = qobject_cast<DiagramSettingsDialog *>(QApplication::activeModalWidget());
        // The timer can fire before the dialog is up; it then arms itself again and tries on the
        // next turn of the event loop.
        if (!dialog)
            return answerDialog(choose, accept);
        choose(dialog);
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

QMdiArea *workspace()
{
    return qel::main::Overseer::getInstance()->getMainWindow()->findChild<QMdiArea *>();
}

// Gives the diagram element only if the form has exactly one page with exactly one element on it,
// and null in any other case, so a result also confirms the page's layout.
ElementDiagram *shownElement(ReportViewer *viewer)
{
    const auto &pages = viewer->getForm()->getPages();
    if (pages.size() != 1 || pages.front()->getElements().size() != 1)
        return nullptr;
    return dynamic_cast<ElementDiagram *>(pages.front()->getElements().elements().front().get());
}

} // namespace

class TestCreateDiagram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        // Comes before the main window is first asked for here, so that its settings are those of
        // the temporary folder.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        // Called for its effect alone: the controller exists from here until cleanupTestCase()
        // destroys it.
        qel::collision::Handler::getInstance();
        qel::main::Overseer::getInstance()->getMainWindow()->show();
    }

    void cleanupTestCase() { qel::collision::Handler::destroyInstance(); }

    void oneModelIsRefused()
    {
        ModelFixture only(QStringLiteral("only"), steps(3));
        LogCapture log;
        // The script line fails with the reason.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("creatediagram")),
                 QStringLiteral("A diagram needs at least two models"));
        QVERIFY(log.contains(QStringLiteral("A diagram needs at least two models")));
        QVERIFY(workspace()->subWindowList().isEmpty());
    }

    // The dialog opened right after a move shows the step of that move's pass.
    void theDialogHasTheStepsOfTheMovesBeforeIt()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(2));
        ModelFixture lower(QStringLiteral("lower"), steps(2));
        upper.refill();
        qel::collision::Handler *controller = qel::collision::Handler::getInstance();
        QVERIFY(qel::collision::CollisionTypes::getInstance()->chooseHandler(
            QStringLiteral("kdtree threaded pool list global")));
        controller->setCollisionActivation(true);
        // The controller is shared by all tests of this class, so the count need not start at 0;
        // the checks below compare with this value plus one.
        const int before = int(controller->getTimeStepCount());
        {
            // The pass waits until the lock is given back, a while into the command.
            auto held = std::make_shared<std::unique_lock<std::recursive_mutex>>(controller->holdStepsBetweenPasses());
            // Asked for while the lock is held, so the pass cannot add its step yet and is still
            // outstanding when the command starts.
            controller->detectCollision(upper.element);
            // The lambda's copy of the pointer keeps the lock alive after this scope ends. A
            // recursive mutex has to be released by the thread that took it, and the timer runs on
            // this same thread, once an event loop turns during the command.
            QTimer::singleShot(300, [held] { held->unlock(); });
        }
        int shown = -1;
        // The slider is read while the dialog is open and compared later; a failed check inside
        // the callback would only leave the lambda, not the test.
        answerDialog([&shown](DiagramSettingsDialog *dialog) { shown = dialog->toSlider()->maximum(); }, false);
        CreateDiagram().execute();
        controller->waitForDetections();
        controller->setCollisionActivation(false);
        QCOMPARE(int(controller->getTimeStepCount()), before + 1);
        QCOMPARE(shown, before + 1);
    }

    void cancelledDialogOpensNothing()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(4));
        ModelFixture lower(QStringLiteral("lower"), steps(4));
        upper.refill();
        answerDialog([](DiagramSettingsDialog *) {}, false);
        CreateDiagram().execute();
        QVERIFY(workspace()->subWindowList().isEmpty());
    }

    void liveWindowFollowsItsData()
    {
        // Held by pointer, unlike lower, so that the test can remove this model from the scene
        // halfway through while the window is still open.
        auto upper = std::make_unique<ModelFixture>(QStringLiteral("upper"), steps(4));
        ModelFixture lower(QStringLiteral("lower"), steps(4));
        upper->refill();

        answerDialog([](DiagramSettingsDialog *dialog) { dialog->kindBox()->setCurrentText(QStringLiteral("Bardiagram")); });
        CreateDiagram().execute();
        QCOMPARE(workspace()->subWindowList().size(), 1);
        // Becomes null when the window is deleted, which is how the end of the test sees it close.
        QPointer<QMdiSubWindow> window = workspace()->subWindowList().first();
        QCOMPARE(window->windowTitle(), QStringLiteral("Bardiagram"));
        QVERIFY(window->isMaximized());
        auto *viewer = qobject_cast<ReportViewer *>(window->widget());
        QVERIFY(viewer);
        QVERIFY(viewer->getToolbar(QStringLiteral("Setup")));

        ElementDiagram *element = shownElement(viewer);
        QVERIFY(element && element->getDiagram());
        Diagram *diagram = element->getDiagram();
        QCOMPARE(viewer->getForm()->getPages().front()->getPageSize(), QSizeF(diagram->getSize()));

        // New data: a new page of the same diagram.
        const auto before = viewer->getForm();
        // The signal is emitted by hand, without changing any data. The viewer has to react within
        // the call: the very next line expects another form, which still shows the same diagram
        // object.
        emit diagram->getModel()->dataAdded();
        QVERIFY(viewer->getForm() != before);
        QCOMPARE(shownElement(viewer)->getDiagram(), diagram);

        // "Setup" with another kind: the viewer shows the new diagram.
        answerDialog([](DiagramSettingsDialog *dialog) { dialog->kindBox()->setCurrentText(QStringLiteral("Linediagram")); });
        // The answer is queued first because trigger() blocks in the settings dialog until it is
        // accepted.
        viewer->getToolbar(QStringLiteral("Setup"))->actions().first()->trigger();
        Diagram *swapped = shownElement(viewer)->getDiagram();
        QVERIFY(swapped && swapped != diagram);
        QVERIFY(*swapped->getTypeInfo() == typeid(qel::diagram::diagrams::LineDiagram));
        // It follows its own model now.
        const auto second = viewer->getForm();
        // Both signals must lead to a new page: dataAdded was tried on the first diagram,
        // dataChanged is tried on the one that replaced it.
        emit swapped->getModel()->dataChanged();
        QVERIFY(viewer->getForm() != second);

        // A cancelled change keeps the shown form.
        answerDialog([](DiagramSettingsDialog *dialog) { dialog->kindBox()->setCurrentText(QStringLiteral("Bardiagram")); }, false);
        const auto kept = viewer->getForm();
        viewer->getToolbar(QStringLiteral("Setup"))->actions().first()->trigger();
        QCOMPARE(viewer->getForm(), kept);

        // The upper model leaves the scene: its data source goes, the window closes.
        upper.reset();
        // The window is deleted by the event loop, not within the reset above, so the check keeps
        // turning the loop until the pointer is null.
        QTRY_VERIFY(!window);
        QVERIFY(workspace()->subWindowList().isEmpty());
    }

    void diagramWidgetFollowsItsModel()
    {
        ModelFixture upper(QStringLiteral("upper"), steps(5));
        Diagram::ModelPtr model(new qel::diagram::model::QelDiagramModel(upper.groups, 1));
        // The test keeps ownership of the diagram; the widget below gets a plain pointer and must
        // not outlive its use of it.
        std::unique_ptr<Diagram> diagram(qel::diagram::DiagramHandler::createDiagram(
            &typeid(qel::diagram::diagrams::BarDiagram), 3, model));

        auto *widget = new qel::gui::diagram::DiagramWidget();
        widget->setDiagram(diagram.get());
        QCOMPARE(widget->minimumWidth(), diagram->getSize().width());
        QPointer<QMdiSubWindow> window = qel::main::Overseer::getInstance()->getWorkspaceWindow(QStringLiteral("w"), widget);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The range starts as 0 to 1. With its end tied to the last step, dataAdded has to move
        // the upper limit to the model's step count.
        diagram->setRangeLimit(0, 1);
        diagram->setRangeToEnd(true);
        emit model->dataAdded();
        QCOMPARE(diagram->getRangeTo(), quint64(model->getStepCount())); // the range follows the steps

        emit model->dataSourceRemoved();
        // Asked right after the signal, before the event loop runs again, because the window
        // holding the widget goes away there.
        QVERIFY(widget->isRemoved());
        QTRY_VERIFY(!window);
    }
};

QTEST_MAIN(TestCreateDiagram)
#include "tst_creatediagram.moc"
