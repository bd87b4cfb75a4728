// The path display and mode commands: showing and hiding the result elements with menu
// entries that follow them (checked while hidden, caption naming the click), and the mode
// switch with its two entries, "neither" for numbers other than 1 and 2.
#include "RunScriptLine.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/controller/Handler.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/commands/display/HidePathCommand.h"
#include "menrith/commands/display/SwitchTrajectoryMode.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTrajectoryPath.h"
#include "menrith/gui/ActionState.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QAction>
#include <QtTest>

using namespace qel::commands::trajectory;
using qel::scene::SceneElement;
using qel::trajectory::TrajectoryHandler;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

// Searches the scene again at each call, so a result must be showing first; the first test checks
// the handle before using it.
SceneElement::Handle simplePath()
{
    return scene()->getFirstSceneElementByType(qel::scene::trajectory::SceneTrajectoryPath::TypeName);
}

/// The simple result with points: the controller shows it with a "SceneTrajectoryPath".
void showSimpleResult()
{
    // Two points one unit apart along x, each with 1 as its fourth coordinate.
    const qel::trajectory::PointList points{{0, 0, 0, 1}, {1, 0, 0, 1}};
    TrajectoryHandler::getInstance()->getTrajectoryInfo()->setPoints(&points);
}

// The index-th menu entry of the command. The list is advanced without a bounds check, so index
// must be below the number of descriptors; for SwitchTrajectoryMode 0 is the simple entry and 1
// the advanced one.
QAction *action(qel::main::Command &command, int index = 0)
{
    auto it = command.getCommandGUIDescriptors().begin();
    std::advance(it, index);
    return (*it)->getQAction();
}

} // namespace

class TestDisplayCommands : public QObject
{
    Q_OBJECT

    int m_ModeEvents = 0;
    // Counts deliveries only; modeNumbers() sets the counter back to 0 before the switch it
    // measures.
    void modeChanged(qel::main::Event *) { ++m_ModeEvents; }

private slots:
    void initTestCase()
    {
        // Called for its effect alone: the controller has to be in place before a test sets a
        // result or switches the mode.
        TrajectoryHandler::getInstance();
        qel::main::EventManager::getInstance()->registerEventFunction(qel::events::trajectory::MODE_CHANGED, this,
                                                                      &TestDisplayCommands::modeChanged);
    }

    void cleanupTestCase()
    {
        // The registered function is bound to this object, so it goes before the controllers are
        // torn down and before the object itself ends.
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
        TrajectoryHandler::destroyInstance();
        qel::collision::Handler::destroyInstance();
    }

    // Runs after every test function and data row, so that simplePath() can't find a path element
    // left by an earlier one.
    void cleanup() { scene()->cleanScene(); }

    // One menu object lives through the whole test and is never triggered directly: its entry has
    // to change because of the scene element and the script lines.
    void hidingFollowsTheResultElement()
    {
        HideSceneTrajectoryPath menu;
        QVERIFY(menu.isDisabled());
        // An empty string is the result of a line that succeeded, so hiding with no path present
        // is not an error.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("hidescenetrajectorypath")), QString()); // nothing to hide

        showSimpleResult();
        const SceneElement::Handle path = simplePath();
        QVERIFY(path && path->isVisible());
        QVERIFY(!menu.isDisabled());
        QVERIFY(!action(menu)->isChecked());
        QCOMPARE(action(menu)->text(), QStringLiteral("Hides trajectory path"));

        // The same line toggles: this run hides the path, the one further down shows it again. The
        // caption names what the next click would do, hence "Shows" while the path is hidden.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("hidescenetrajectorypath")), QString());
        QVERIFY(!path->isVisible());
        QVERIFY(action(menu)->isChecked());
        QCOMPARE(action(menu)->text(), QStringLiteral("Shows trajectory path"));
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("hidescenetrajectorypath")), QString());
        QVERIFY(path->isVisible());
        QVERIFY(!action(menu)->isChecked());

        // The element goes: the entry waits for the next one.
        scene()->removeElement(path);
        // The local handle to the path is still held here, so the entry must react to the removal
        // from the scene, not to the end of the element.
        QVERIFY(menu.isDisabled());
        showSimpleResult();
        QVERIFY(!menu.isDisabled());
    }

    void aCommandMadeLaterFollowsTheElementThere()
    {
        showSimpleResult();
        // Hidden before the menu exists: no later change of visibility can inform the entry, so
        // the command must read the element's state when it is made.
        simplePath()->setVisible(false);
        HideSceneTrajectoryPath menu;
        QVERIFY(!menu.isDisabled());
        QVERIFY(qel::gui::trajectory::isActionChecked(menu.getCommandGUIDescriptors().front()));
        HideSceneTrianglePath advanced; // no advanced result element
        QVERIFY(advanced.isDisabled());
    }

    void modeNumbers_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("mode");
        QTest::newRow("1 simple") << 1 << int(TrajectoryHandler::SIMPLE);
        QTest::newRow("2 advanced") << 2 << int(TrajectoryHandler::ADVANCED);
        QTest::newRow("0 neither") << 0 << int(TrajectoryHandler::NEITHER);
        QTest::newRow("3 neither") << 3 << int(TrajectoryHandler::NEITHER);
    }

    // Each row starts from a mode other than the expected one, since switching to the current mode
    // sends no event: number 1 starts in ADVANCED, while 2, 0 and 3 start in SIMPLE.
    void modeNumbers()
    {
        QFETCH(int, number);
        QFETCH(int, mode);
        TrajectoryHandler::getInstance()->switchMode(number == 1 ? TrajectoryHandler::ADVANCED : TrajectoryHandler::SIMPLE);
        SwitchTrajectoryMode menu;
        // Reset only after the preparing switchMode() call, whose own event would otherwise be
        // counted too.
        m_ModeEvents = 0;
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("switchtrajectorymode(%1)").arg(number)), QString());
        QCOMPARE(int(TrajectoryHandler::getInstance()->getSelectedMode()), mode);
        QCOMPARE(m_ModeEvents, 1);
        // For the numbers 0 and 3 the mode is NEITHER, so this comparison and the next both expect
        // an unchecked entry.
        QCOMPARE(action(menu, 0)->isChecked(), mode == int(TrajectoryHandler::SIMPLE));
        QCOMPARE(action(menu, 1)->isChecked(), mode == int(TrajectoryHandler::ADVANCED));
        // The same mode again announces nothing.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("switchtrajectorymode(%1)").arg(number)), QString());
        // The counter was not reset between the two runs, so a second event would make it 2.
        QCOMPARE(m_ModeEvents, 1);
    }

    void theEntriesShowTheModeTheyAreMadeIn()
    {
        // Set before the command is made, so the entries must take the current mode at
        // construction and not wait for an event.
        TrajectoryHandler::getInstance()->switchMode(TrajectoryHandler::ADVANCED);
        SwitchTrajectoryMode menu;
        QVERIFY(!action(menu, 0)->isChecked());
        QVERIFY(action(menu, 1)->isChecked());
        QCOMPARE(action(menu, 1)->text(), QStringLiteral("Advanced mode"));
    }
};

QTEST_MAIN(TestDisplayCommands)
#include "tst_displaycommands.moc"
