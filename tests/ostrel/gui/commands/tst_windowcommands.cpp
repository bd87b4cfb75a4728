/*
 * Runs the view, load and dock commands as script lines against a real main window and checks the
 * windows, cameras and docks they leave behind. The scene module is started once for all tests,
 * and after each test the scene windows, the scene and the undo list are emptied. Docks are not
 * part of that cleanup: they live on, hidden or shown, until the module goes. Since most dock
 * commands toggle, a dock test has to know the state that the previous one left.
 */
#include "tests/RunInThread.h"
#include "tests/ostrel/RenderTestSupport.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/ModuleScene.h"
#include "ostrel/commands/LoadModel.h"
#include "ostrel/gui/SceneTree.h"
#include "ostrel/gui/SceneWindow.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/gui/commands/Align.h"
#include "ostrel/gui/commands/DockCommand.h"
#include "ostrel/gui/commands/FitToView.h"
#include "ostrel/gui/panels/SetupLinesGUI.h"
#include "ostrel/gui/panels/SetupPointsGUI.h"
#include "ostrel/gui/panels/SimpleControlGUI.h"
#include "ostrel/io/Importer.h"
#include "ostrel/scene/SceneEvents.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <thread>

using namespace commandtest;
using qel::commands::scene::DockCommand;
using qel::commands::scene::FitToView;
using qel::gui::ScenePanel;
using qel::gui::Viewer;

namespace {

QMainWindow *mainWindow()
{
    return qel::main::Overseer::getInstance()->getMainWindow();
}

// The samples are found through an environment variable that must be set by whoever starts the
// test. Without it the path begins at /samples and loading fails.
QString sample(const char *name)
{
    return qEnvironmentVariable("QEL_SOURCE_DIR") + "/samples/" + name;
}

/// Runs the line as a script line of the real program runs it: from another thread, in
/// the command's own execution mode, waiting for its end.
bool runAsScript(const QString &line, QString *error = nullptr)
{
    // Written by the other thread and read after runInThread() is done, which is why a plain bool
    // is enough.
    bool ok = false;
    testsupport::runInThread(
        [&] { ok = qel::main::Overseer::getInstance()->runScriptLineAndWait(line, error); });
    return ok;
}

/// The rotation part (first three columns) of a camera.
bool sameRotation(const ScenePanel::Matrix &a, const ScenePanel::Matrix &b)
{
    // The matrix is stored column by column, so the first 12 values are the three rotation columns
    // and the translation starts at index 12.
    for (int i = 0; i < 12; ++i)
        if (std::abs(a.data()[i] - b.data()[i]) > 1e-12)
            return false;
    return true;
}

// Gives null both for an unknown command and for one without a GUI descriptor. Tests use the null
// to check that a command has no action.
QAction *firstAction(const char *scriptName)
{
    qel::main::Command *command = qel::main::CommandRegistry::getInstance()->getCommand(scriptName);
    return command && !command->getCommandGUIDescriptors().empty()
               ? command->getCommandGUIDescriptors().front()->getQAction()
               : nullptr;
}

} // namespace

/// The view and window commands in the real program's setting: the scene module, the main
/// window with its workspace, script lines run as the script runner runs them.
class TestWindowCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Reset by hand in cleanupTestCase(), so that the module ends while the application is still
    // running.
    std::unique_ptr<qel::main::Module> m_Module;

    Viewer *viewer() { return Viewer::getInstance(); }
    // May be null when no panel is active, so tests check it before use.
    ScenePanel *active() { return viewer()->getActivePanel().data(); }

private slots:
    void initTestCase()
    {
        // Comes before the module is created, so that its settings go to the temporary directory.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        auto *importer = qel::io::scene::Importer::getInstance();
        importer->setInformationSource([] { return nullptr; });
        // The plugin directory has to be known before the startup actions run. The check for PLY
        // below confirms that a reader for the sample files was found.
        importer->setPluginDirectory(qEnvironmentVariable("QEL_BIN_DIR") + "/plugins/io");
        m_Module.reset(qel::scene::ModuleScene::ModuleSceneFactory::getInstance()->createModule());
        m_Module->doStartupActions([](const QString &) {});
        QVERIFY(importer->getLoadableFiles()->count("PLY"));
        mainWindow()->resize(1024, 768);
        mainWindow()->show();
        // A dock counts as visible only while its main window is shown, so the dock tests need
        // this wait.
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    void cleanupTestCase()
    {
        viewer()->cleanUpWindows();
        // Windows may go away only once events are processed, so the count is polled rather than
        // read once.
        QTRY_COMPARE(viewer()->getNumberOfSceneWindows(), 0);
        m_Module.reset();
        // The docks belong to the module's lifetime: once it is gone, the lookup must not return a
        // dangling pointer.
        QVERIFY(!DockCommand::existingDock("setuplines"));
    }

    // Qt Test calls this after each test function and after each data row, so every row starts
    // without scene windows and with an empty scene.
    void cleanup()
    {
        viewer()->cleanUpWindows();
        QTRY_COMPARE(viewer()->getNumberOfSceneWindows(), 0);
        scene()->cleanScene();
        undo()->clear();
    }

    // viewscene --------------------------------------------------------------------------

    void viewSceneOpensOneWindowPerRun()
    {
        QVERIFY(runAsScript("viewscene"));
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 1);
        ScenePanel *first = active();
        QVERIFY(first);
        // A command may be written with or without empty parentheses.
        QVERIFY(runAsScript("viewscene()"));
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 2);
        QVERIFY(active() && active() != first);
        // The scene window commands take no arguments.
        QString error;
        QVERIFY(!runAsScript("viewscene(1)", &error));
        QVERIFY2(error.contains("viewscene"), qPrintable(error));
        // The refused line must not have opened a window on its way to the error.
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 2);
    }

    // loadmodel's window -----------------------------------------------------------------

    void loadingOpensOneWindowWhenNoneIsOpen_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("together");
        // Quoting keeps a path with special characters together as one script argument.
        const QString lower = qel::main::ScriptLine::quote(sample("lower-jaw.ply"));
        const QString upper = qel::main::ScriptLine::quote(sample("upper-jaw.ply"));
        QTest::newRow("one file") << QStringList{"loadmodel(" + lower + ",lower)"} << false;
        QTest::newRow("two files in one run")
            << QStringList{"loadmodel([" + lower + "," + upper + "])"} << false;
        QTest::newRow("two runs at once") << QStringList{"loadmodel(" + lower + ",lower)", "loadmodel(" + upper + ",upper)"}
                                          << true;
    }
    void loadingOpensOneWindowWhenNoneIsOpen()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, together);
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 0);
        // Has its full size before the threads start, so the pointers into it stay valid. It holds
        // int because vector<bool> packs several flags into one byte, and two threads writing
        // neighbouring flags would then race.
        std::vector<int> results(size_t(lines.size()), 0);
        // The runs are also joined in here, off the GUI thread. Widgets can be made only in the
        // GUI thread, so it must not sit blocked in join() while a run needs a window.
        testsupport::runInThread([&] {
            std::vector<std::thread> runs;
            for (int i = 0; i < lines.size(); ++i) {
                // Each run gets its own copy of the line, taken here: the list's non-const
                // operator[] detaches the shared list, and two threads detaching it at
                // once free its data twice.
                const QString line = lines.at(i);
                int *result = &results[size_t(i)];
                // Captures the line and the pointer by value, since both locals end with this turn
                // of the loop while the thread may still be running.
                auto run = [line, result] { *result = qel::main::Overseer::getInstance()->runScriptLineAndWait(line); };
                // Either the runs overlap in threads of their own, or each one ends before the
                // next begins.
                if (together)
                    runs.emplace_back(run);
                else
                    run();
            }
            for (std::thread &t : runs)
                t.join();
        });
        for (int ok : results)
            QVERIFY(ok);
        // Overlapping loads both find no window at first, yet together they may open just one.
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 1);
        // Another load with the window open opens none.
        QVERIFY(runAsScript("loadmodel(" + qel::main::ScriptLine::quote(sample("lower-jaw.ply")) + ",again)"));
        QCOMPARE(viewer()->getNumberOfSceneWindows(), 1);
    }

    // alignxy, alignxz, alignyz, fittoview -----------------------------------------------

    void viewCommandsAreEnabledWhileAPanelIsActive()
    {
        // These two objects live through the whole test, to show that an existing command follows
        // the panels as they come and go.
        std::unique_ptr<qel::main::Command> xy = interpret("alignxy");
        std::unique_ptr<qel::main::Command> fit = interpret("fittoview");
        QVERIFY(xy && fit);
        QVERIFY(xy->isDisabled());
        QVERIFY(fit->isDisabled());
        QVERIFY(runAsScript("viewscene"));
        QVERIFY(!xy->isDisabled());
        QVERIFY(!fit->isDisabled());
        // A command made while a panel is active starts enabled.
        QVERIFY(!interpret("alignyz")->isDisabled());
        viewer()->cleanUpWindows();
        QTRY_COMPARE(viewer()->getNumberOfSceneWindows(), 0);
        // The commands are told about the lost panel through events, so their state is polled as
        // well.
        QTRY_VERIFY(xy->isDisabled());
        QVERIFY(fit->isDisabled());
        // Without a panel they do nothing.
        xy->execute();
        fit->execute();
    }

    void alignTurnsTheActiveViewOntoItsPlane_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QVector<double>>("rotation");
        // Sine and cosine of 45 degrees, the half angle of a quarter turn. With the order x, y, z,
        // w, the alignxz row is 90 degrees about x and the alignyz row is -90 degrees about y.
        const double h = std::sqrt(0.5);
        QTest::newRow("alignxy") << "alignxy" << QVector<double>{0, 0, 0, 1};
        QTest::newRow("alignxz") << "alignxz" << QVector<double>{h, 0, 0, h};
        QTest::newRow("alignyz") << "alignyz" << QVector<double>{0, -h, 0, h};
    }
    void alignTurnsTheActiveViewOntoItsPlane()
    {
        QFETCH(QString, command);
        QFETCH(QVector<double>, rotation);
        const qel::math::Quaternion<double> q(rotation[0], rotation[1], rotation[2], rotation[3]);
        std::unique_ptr<qel::main::Command> align = interpret(command);
        QVERIFY(align);
        // The cast relies on the three names in the table creating Align commands.
        const auto &own = static_cast<qel::commands::scene::Align *>(align.get())->getRotation();
        QVERIFY(std::abs(own.x() - q.x()) < 1e-15 && std::abs(own.y() - q.y()) < 1e-15
                && std::abs(own.z() - q.z()) < 1e-15 && std::abs(own.w() - q.w()) < 1e-15);

        QVERIFY(runAsScript("viewscene"));
        ScenePanel *panel = active();
        QVERIFY(panel);
        // A turned camera that was moved: the translation stays.
        ScenePanel::Matrix camera = qel::math::Quaternion<double>(qel::math::Vector<double, 3>(1.0, 1.0, 0.0), 0.7).toMatrix();
        // Indices 12 and 13 hold the x and y translation.
        camera.data()[12] = 3.0;
        camera.data()[13] = -2.0;
        panel->setTransformMatrix(camera);
        QVERIFY(runAsScript(command));
        // The old rotation is replaced rather than added to: the result equals the command's own
        // rotation whatever the camera was before.
        QVERIFY(sameRotation(panel->getTransformMatrix(), q.toMatrix()));
        QCOMPARE(panel->getTransformMatrix().data()[12], 3.0);
        QCOMPARE(panel->getTransformMatrix().data()[13], -2.0);
    }

    void fitToViewCameraOfTheDocumentedBox()
    {
        // One element with a box of 40 x 20 x 10 at the origin, in a square view.
        scenetest::TestElement *element = addTestElement("Box");
        element->setHasBox(true);
        element->setBox(scenetest::SceneElement::Box(qel::math::Vector<double, 3>(-20, -10, -5),
                                                     qel::math::Vector<double, 3>(20, 10, 5)));
        FitToView::Extent extent;
        QVERIFY(FitToView::measure({Handle(element)}, extent));
        qel::math::Vector<double, 3> translation;
        QVERIFY(FitToView::cameraTranslation(extent, 300, 300, translation));
        // The tangent of 67.5 degrees, about 2.4142. It turns half the visible extent into the
        // distance the camera needs.
        const double k = std::tan(3.0 * M_PI / 8.0);
        QCOMPARE(translation[0], 0.0);
        QCOMPARE(translation[1], 0.0);
        // In a square view the width of 40 decides: 20 * 2.4142 + 5 = 53.28. The 5 is half the
        // depth, so that the front face of the box fits and not just its middle.
        QVERIFY(std::abs(translation[2] - (-20.0 * k - 5.0)) < 1e-12);
        QVERIFY(std::abs(translation[2] + 53.28) < 0.01);
        // A wide view: the height decides.
        QVERIFY(FitToView::cameraTranslation(extent, 900, 300, translation));
        // At 900 x 300 the width needs only 20 * k / 3, less than the 10 * k for the height.
        QVERIFY(std::abs(translation[2] - (-10.0 * k - 5.0)) < 1e-12);
        // A view without height has no aspect ratio, so no camera is given.
        QVERIFY(!FitToView::cameraTranslation(extent, 300, 0, translation));
    }

    void fitToViewChoosesItsElements()
    {
        // Two boxed elements apart and a light source without a box.
        scenetest::TestElement *left = addTestElement("Left");
        scenetest::TestElement *right = addTestElement("Right");
        scenetest::TestElement *light = addTestElement("Light");
        // Both get a cube of edge 2 around their own origin; the light stays without a box.
        for (scenetest::TestElement *boxed : {left, right}) {
            boxed->setHasBox(true);
            boxed->setBox(scenetest::SceneElement::Box(qel::math::Vector<double, 3>(-1, -1, -1),
                                                       qel::math::Vector<double, 3>(1, 1, 1)));
        }
        left->setTransformMatrix(scenetest::translation(-10, 0, 0));
        right->setTransformMatrix(scenetest::translation(10, 4, 0));
        // Drops empty handles and elements without a box, so the comparisons below say nothing
        // about whether such entries are in the candidate list.
        auto names = [](const scenetest::SceneElement::HandleList &list) {
            QStringList out;
            for (const auto &element : list)
                if (element && element->hasBoundingBox())
                    out << element->getName();
            return out;
        };
        // Nothing selected or focused: every element with a box.
        QVERIFY(!scene()->getFocusedNode());
        QCOMPARE(names(FitToView::candidates(*scene())), (QStringList{"Left", "Right"}));
        FitToView::Extent extent;
        QVERIFY(FitToView::measure(FitToView::candidates(*scene()), extent));
        // In x the cubes span -11 to -9 and 9 to 11, which gives the size 22 around 0. In y they
        // span -1 to 1 and 3 to 5, which gives the size 6 around 2.
        QCOMPARE(extent.centre[0], 0.0);
        QCOMPARE(extent.centre[1], 2.0);
        QCOMPARE(extent.size[0], 22.0);
        QCOMPARE(extent.size[1], 6.0);
        // The focused element alone.
        scene()->setFocus(right);
        QCOMPARE(names(FitToView::candidates(*scene())), QStringList{"Right"});
        // A focused element without a box falls back to all.
        scene()->setFocus(light);
        QCOMPARE(names(FitToView::candidates(*scene())), (QStringList{"Left", "Right"}));
        // The light is selected too, but without a box it adds nothing, and the selection does not
        // fall back to all elements.
        QVERIFY(run("selectsceneelements([Light,Left])"));
        QCOMPARE(names(FitToView::candidates(*scene())), QStringList{"Left"});
        // Nothing with a box at all: no camera.
        QVERIFY(!FitToView::measure({Handle(light)}, extent));
    }

    void fitToViewMovesTheActiveCamera()
    {
        scenetest::TestElement *element = addTestElement("Box");
        element->setHasBox(true);
        element->setBox(scenetest::SceneElement::Box(qel::math::Vector<double, 3>(-20, -10, -5),
                                                     qel::math::Vector<double, 3>(20, 10, 5)));
        // Off the origin, so that the camera has to move sideways as well.
        element->setTransformMatrix(scenetest::translation(6, 0, 0));
        QVERIFY(run("selectsceneelements([Box])"));
        QVERIFY(runAsScript("viewscene"));
        ScenePanel *panel = active();
        QVERIFY(panel);
        // Starts from a turned camera, to show that fitting puts the rotation back to identity.
        panel->setTransformMatrix(qel::math::Quaternion<double>(qel::math::Vector<double, 3>(0.0, 1.0, 0.0), 1.0).toMatrix());
        QVERIFY(runAsScript("fittoview"));
        const double k = std::tan(3.0 * M_PI / 8.0);
        // The real panel size depends on the window layout, so the expected values are worked out
        // from it.
        const double aspect = double(panel->width()) / double(panel->height());
        // Both terms are negative, so min() takes the larger distance, for the height of 20 or the
        // width of 40. With an aspect of 1 this gives -48.28 - 5 = -53.28.
        const double z = std::min(-(20.0 * k / 2.0), -(40.0 * k / 2.0 / aspect)) - 5.0;
        // The distance ends up as a zoom factor: -53.28 gives 2 - 0.2664 = 1.7336.
        const double scale = 2.0 + z / 200.0;
        QVERIFY(sameRotation(panel->getTransformMatrix(), ScenePanel::Matrix::identity()));
        QVERIFY(std::abs(panel->getScale() - scale) < 1e-12);
        // The shift that centres the box at x = 6 is scaled too, about -10.4 for that factor.
        QVERIFY(std::abs(panel->getTransformMatrix().data()[12] - scale * -6.0) < 1e-12);
        QCOMPARE(panel->getTransformMatrix().data()[13], 0.0);
    }

    void fitToViewWithoutBoxesLeavesTheCamera()
    {
        addTestElement("Light");
        QVERIFY(runAsScript("viewscene"));
        ScenePanel *panel = active();
        QVERIFY(panel);
        ScenePanel::Matrix camera = ScenePanel::Matrix::identity();
        camera.data()[12] = 7.0;
        panel->setTransformMatrix(camera);
        // Translation and scale both get values that differ from a fresh camera, so a reset would
        // show.
        panel->setScale(1.5);
        // The command still reports success when there is nothing to fit.
        QVERIFY(runAsScript("fittoview"));
        QCOMPARE(panel->getTransformMatrix(), camera);
        QCOMPARE(panel->getScale(), 1.5);
    }

    // the docks --------------------------------------------------------------------------

    void togglingDocks_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("area");
        QTest::addColumn<bool>("hasAction");
        QTest::newRow("setuplines") << "setuplines" << "Setup Lines" << int(Qt::BottomDockWidgetArea) << true;
        QTest::newRow("setuppoints") << "setuppoints" << "Setup Points" << int(Qt::BottomDockWidgetArea) << true;
        // This command has a dock like the other two but no menu or toolbar action, so the check
        // mark tests are skipped for it.
        QTest::newRow("showsimplecontrols")
            << "showsimplecontrols" << "Simple Controls" << int(Qt::RightDockWidgetArea) << false;
    }
    void togglingDocks()
    {
        QFETCH(QString, command);
        QFETCH(QString, title);
        QFETCH(int, area);
        QFETCH(bool, hasAction);
        // The first run makes the dock and shows it. This needs the dock to be absent or hidden,
        // since a visible one would be hidden instead.
        QVERIFY(runAsScript(command));
        QDockWidget *dock = DockCommand::existingDock(command);
        QVERIFY(dock);
        QCOMPARE(dock->windowTitle(), title);
        // The dock is known under two keys, the command name and its title, and both must lead to
        // the same object.
        QCOMPARE(qel::main::Overseer::getInstance()->findDockWidget(title), dock);
        QVERIFY(dock->isVisible());
        QCOMPARE(int(mainWindow()->dockWidgetArea(dock)), area);
        QAction *action = firstAction(qPrintable(command));
        QCOMPARE(action != nullptr, hasAction);
        if (action)
            QVERIFY(action->isCheckable() && action->isChecked());
        // The second run hides the same dock.
        QVERIFY(runAsScript(command + "()"));
        // Hiding keeps the dock, so its contents and place survive until the next run.
        QCOMPARE(DockCommand::existingDock(command), dock);
        QVERIFY(dock->isHidden());
        if (action)
            QVERIFY(!action->isChecked());
        // Shown again, then closed by its title-bar button: the check mark follows.
        QVERIFY(runAsScript(command));
        QVERIFY(dock->isVisible());
        // No command runs here, so the action has to follow the visibility of the dock itself.
        dock->close();
        if (action)
            QVERIFY(!action->isChecked());
        QVERIFY(!runAsScript(command + "(1)"));
        // The refused call must not toggle; otherwise the dock would be visible again. The dock
        // stays hidden for the next test.
        QVERIFY(dock->isHidden());
    }

    void dockPanelsShowTheGlobalScene()
    {
        QVERIFY(runAsScript("setuplines"));
        QVERIFY(runAsScript("setuppoints"));
        QVERIFY(runAsScript("showsimplecontrols"));
        // The cast gives null for a widget of another class, so this checks which panel each dock
        // holds.
        QVERIFY(qobject_cast<qel::gui::SetupLinesGUI *>(DockCommand::existingDock("setuplines")->widget()));
        QVERIFY(qobject_cast<qel::gui::SetupPointsGUI *>(DockCommand::existingDock("setuppoints")->widget()));
        QVERIFY(qobject_cast<qel::gui::SimpleControlGUI *>(DockCommand::existingDock("showsimplecontrols")->widget()));
        // Runs each command a second time to hide the docks again. The next test also toggles and
        // needs them hidden at its start.
        for (const char *command : {"setuplines", "setuppoints", "showsimplecontrols"})
            QVERIFY(runAsScript(command));
    }

    void lineAndPointDocksShareATabGroup()
    {
        // Each run must show its dock, not hide it, so this counts on both being hidden or not yet
        // made.
        QVERIFY(runAsScript("setuppoints"));
        QVERIFY(runAsScript("setuplines"));
        QDockWidget *lines = DockCommand::existingDock("setuplines");
        QDockWidget *points = DockCommand::existingDock("setuppoints");
        QVERIFY(lines && points);
        QVERIFY(mainWindow()->tabifiedDockWidgets(lines).contains(points));
    }

    void viewSceneTreeShowsTheTreeOfTheGlobalScene()
    {
        // Added before the dock opens, so the tree has to pick up elements that already exist.
        addTestElement("Jaw");
        QVERIFY(runAsScript("viewscenetree"));
        QDockWidget *dock = DockCommand::existingDock("viewscenetree");
        QVERIFY(dock);
        QCOMPARE(dock->windowTitle(), QString("Scene Tree"));
        QVERIFY(dock->isVisible());
        QCOMPARE(mainWindow()->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        auto *tree = qobject_cast<qel::gui::SceneTree *>(dock->widget());
        QVERIFY(tree);
        // The tree may fill only after events are processed, so the entry is polled for. The
        // recursive flag finds it below the root as well.
        QTRY_VERIFY(!tree->findItems("Jaw", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        // It only ever shows: a second run keeps the same dock open.
        QVERIFY(runAsScript("viewscenetree"));
        QCOMPARE(DockCommand::existingDock("viewscenetree"), dock);
        QVERIFY(dock->isVisible());
        // It has no action.
        QVERIFY(!firstAction("viewscenetree"));
    }
};

// The tests use real widgets, so they need the main function that creates a full application
// object.
QTEST_MAIN(TestWindowCommands)
#include "tst_windowcommands.moc"
