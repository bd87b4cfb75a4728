/*
 * Tests one collision pass run as a command, plus the commands that switch detection on and off
 * and that check groups for separate pieces. A pass test builds a Pass, gives its elements,
 * bindings, result map and poses to a DetectCollision, runs it through the CommandProcessor or by
 * calling execute(), then reads the result map or the structure lock of the global scene. The
 * chosen handler, the controller with its results and the console are shared by the whole process.
 * So the test that picks another handler puts the kd-tree one back, and the integrity test reads
 * only console lines added since a remembered position.
 */
#include "kestovar/CollisionTestSupport.h"
#include "CapturedLog.h"
#include "ostrel/SceneTestSupport.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/commands/ActivateCollision.h"
#include "kestovar/commands/CheckGroupIntegrity.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QAction>
#include <QtTest>

#include <stdexcept>

using namespace collisiontest;
using qel::collision::CollisionHandler;
using qel::collision::CollisionTypes;
using qel::commands::collision::DetectCollision;
using qel::main::Command;
using qel::main::CommandProcessor;

namespace {

/// A handler that fails in the middle of its pass.
class ThrowingHandler : public CollisionHandler
{
public:
    explicit ThrowingHandler(bool standard) : m_Standard(standard) {}
    // Counts the call before it throws, so a test can tell a handler that ran and failed from one
    // that was never reached. The two branches differ because a catch clause for std::exception
    // takes the runtime_error but lets the int through; only a catch-all or a catch for int stops
    // that one.
    void calculateCollision(ElementHandle &, GroupBindingMap &, GroupBindingMap &, qel::collision::CollisionGroupsMap *,
                            ElementMatrixMap) override
    {
        ++calls;
        if (m_Standard)
            throw std::runtime_error("out of memory");
        throw 42;
    }
    void addElement(ElementHandle &) override {}
    void removeElement(ElementHandle &) override {}
    void elementChanged(ElementHandle &) override {}
    int calls = 0;

private:
    bool m_Standard;
};

// The base class is constructed before the member, so a and b already exist when results is built
// from them. Commands get the address of results.map, so a Pass has to outlive the command that
// fills it.
struct Pass : TwoCubes
{
    Results results{{a, b}};
};

} // namespace

// Qt Test calls initTestCase first and cleanupTestCase last wherever they are declared, and runs
// the other private slots in the order they stand here. A slot whose name ends in _data fills the
// table for the slot of the same name.
class TestDetectCollision : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(CollisionTypes::getInstance()->chooseHandler(QStringLiteral("kdtree threaded pool list global")));
        auto *processor = CommandProcessor::getInstance();
        // The pool and the command are tied together by the pool's name alone, so the string here
        // and the one in the next call have to stay equal.
        processor->installThreadPool(QStringLiteral("DetectCollision"), 1);
        processor->registerCommandForPool(QString::fromLatin1(DetectCollision::CommandName), QStringLiteral("DetectCollision"));
    }
    void cleanupTestCase()
    {
        CollisionTypes::getInstance()->getChoosenHandler()->stopAnyGlobalCollisionTools();
        qel::collision::Handler::destroyInstance();
    }

    void aPassRunsInItsPool()
    {
        Pass pass;
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::scene::SCENE_STRUCTURE_LOCKED);
        recorder.listen(qel::events::scene::SCENE_STRUCTURE_UNLOCKED);
        auto scene = qel::scene::GlobalScene::get();
        // The count is compared with its own earlier value, not with zero, so the test shows that
        // the pass releases what it takes whatever the scene held before.
        const int locks = scene->getStructureLockCount();
        auto *command = new DetectCollision(pass.a, pass.first, pass.second, &pass.results.map, pass.matrices);
        // The future is fetched and told to wait before the command is handed over. The pass may
        // run on another thread and be finished before this one gets to its next line, so setting
        // this up afterwards could come too late.
        auto future = command->getFuture();
        future->setWait(true);
        QVERIFY(CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode()));
        QVERIFY(future->wait());
        // EndBits masks the state down to the bits that say how the command ended; other bits that
        // may be set do not disturb the comparison.
        QCOMPARE(future->getState() & qel::main::Future::EndBits, uint32_t(qel::main::Future::Finished));
        delete command;
        QCOMPARE(scene->getStructureLockCount(), locks);
        // Exactly one event of each kind: the pass locks the structure once as a whole, not once
        // per element or per step. The lock count above could not show that, as several balanced
        // pairs would leave it unchanged too.
        QCOMPARE(recorder.count(qel::events::scene::SCENE_STRUCTURE_LOCKED), 1);
        QCOMPARE(recorder.count(qel::events::scene::SCENE_STRUCTURE_UNLOCKED), 1);
        // The pass is over when the command is: the groups of the new step are built.
        QCOMPARE(pass.results.of(pass.a)->getCollisionTimes(), size_t(1));
        QVERIFY(!pass.results.lastFaces(pass.a).empty());
        QVERIFY(!pass.results.lastFaces(pass.b).empty());
        // The caller's pose map is untouched.
        QCOMPARE(pass.matrices.size(), size_t(2));
    }

    // The command is built while the kd-tree handler is chosen, and bruteforce is chosen before it
    // runs. getHandler() must then name bruteforce; a command that fetched its handler in the
    // constructor would still hold the earlier one.
    void theHandlerIsTakenWhenTheCommandRuns()
    {
        Pass pass;
        DetectCollision command(pass.a, pass.first, pass.second, &pass.results.map, pass.matrices);
        QVERIFY(CollisionTypes::getInstance()->chooseHandler(QStringLiteral("bruteforce")));
        CollisionHandler *bruteforce = CollisionTypes::getInstance()->getChoosenHandler();
        // Called directly, so the pass runs on this thread and is over on return. No future is
        // needed, and the command can live on the stack.
        command.execute();
        QCOMPARE(command.getHandler(), bruteforce);
        QVERIFY(!pass.results.lastFaces(pass.b).empty());
        QVERIFY(CollisionTypes::getInstance()->chooseHandler(QStringLiteral("kdtree threaded pool list global")));
    }

    void aFailingHandlerReleasesTheScene_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::newRow("standard exception") << true;
        QTest::newRow("anything thrown") << false;
    }
    void aFailingHandlerReleasesTheScene()
    {
        QFETCH(bool, standard);
        testsupport::CapturedLog log;
        Pass pass;
        ThrowingHandler failing(standard);
        auto scene = qel::scene::GlobalScene::get();
        const int locks = scene->getStructureLockCount();
        auto *command = new DetectCollision(pass.a, pass.first, pass.second, &pass.results.map, pass.matrices);
        // Sets the handler for this command alone and leaves the one chosen in CollisionTypes as
        // it is. The handler is a local object and the command keeps using it, so it must live
        // until the command is deleted below.
        command->setHandler(&failing);
        auto future = command->getFuture();
        future->setWait(true);
        // Synchronous overrides the command's own execution mode, so the checks below can follow
        // at once without waiting on the future.
        QVERIFY(CommandProcessor::getInstance()->processCommand(command, Command::Synchronous));
        QCOMPARE(failing.calls, 1);
        // A pass whose handler throws still ends as Finished, for the int as well as for the
        // runtime_error. Neither the return value nor the future tells of the failure here; the
        // error in the log does.
        QCOMPARE(future->getState() & qel::main::Future::EndBits, uint32_t(qel::main::Future::Finished));
        delete command;
        QCOMPARE(scene->getStructureLockCount(), locks);
        QVERIFY(log.sink->contains(QStringLiteral("collision detection failed"), qel::log::Error));
    }

    void cloningIsRefused()
    {
        testsupport::CapturedLog log;
        Pass pass;
        DetectCollision command(pass.a, pass.first, pass.second, &pass.results.map, pass.matrices);
        QVERIFY(command.clone() == nullptr);
        QVERIFY(log.sink->contains(QStringLiteral("cloning of this command is not allowed"), qel::log::Misuse));
    }

    void activationFollowsTheAction()
    {
        // Regression: the action became checkable only inside the first run, so the first
        // click announced "off". A click checks the action before the run; a script line
        // does not: both switch to the opposite of the controller's state.
        scenetest::EventRecorder recorder;
        // The Flag argument makes the recorder keep the boolean sent with each event, which is
        // read back below as records.back().flag.
        recorder.listen(qel::events::collision::COLLISION_ACTIVATION_CHANGED, scenetest::EventRecorder::Flag);
        Command *primary = qel::main::CommandRegistry::getInstance()->getCommand(QStringLiteral("activatecollision"));
        QVERIFY(primary);
        QAction *action = primary->getCommandGUIDescriptors().front()->getQAction();
        QVERIFY(action->isCheckable());
        // A known starting state is needed because the command inverts what it finds. Off becomes
        // on at the first run and on becomes off at the second, while the action is already
        // checked before both.
        qel::collision::Handler::getInstance()->setCollisionActivation(false);
        // Stands in for the click: Qt flips a checkable action before it reports it as triggered,
        // so the command meets an action that is already checked.
        action->setChecked(true);
        qel::commands::collision::ActivateCollision click;
        click.execute();
        QCOMPARE(recorder.records.back().flag, true);
        // The command switches rather than sets, so the console says which way it went.
        auto lastConsoleLine = [] {
            const QStringList lines = qel::main::Overseer::getInstance()->getOutputConsole()->getLines();
            return lines.isEmpty() ? QString() : lines.last();
        };
        QCOMPARE(lastConsoleLine(), QStringLiteral("Collision detection switched on"));
        QVERIFY(action->isChecked());
        // The tool tip names what the next click will do, so it reads "Deactivate" while detection
        // is on and "Activate" once it is off.
        QCOMPARE(action->toolTip(), QStringLiteral("Deactivate collision calculation (Ctrl+C, Ctrl+A)"));
        qel::commands::collision::ActivateCollision line;
        line.execute();
        QCOMPARE(recorder.records.back().flag, false);
        QCOMPARE(lastConsoleLine(), QStringLiteral("Collision detection switched off"));
        QVERIFY(!action->isChecked());
        QVERIFY(action->toolTip().startsWith(QStringLiteral("Activate collision calculation (")));
    }

    void integrityOfHighlightedGroups()
    {
        testsupport::CapturedLog log;
        // Faces 0 and 2 are apart; face 1 joins them.
        CMeshO m = meshtest::build({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0},
                                   {0, 1, 4, 1, 2, 5, 2, 3, 6});
        // The script line below takes no arguments, so the groups have to sit in the controller's
        // own results for the command to find them. No element belongs to them, hence the null
        // key.
        auto *groups = new CollisionGroups(nullptr);
        (*qel::collision::Handler::getInstance()->getCollisionGroups())[nullptr] = groups;
        // The first round records step 0 with faces 0 and 2 only; the second records step 1 with
        // face 1 added, which shares one corner with each of the other two.
        for (int pieces : {2, 1}) {
            groups->startNewCollisionForTimeT();
            groups->addNewCollisonFace(&m.face[0]);
            groups->addNewCollisonFace(&m.face[2]);
            if (pieces == 1)
                groups->addNewCollisonFace(&m.face[1]);
            groups->finishNewCollisionForTimeT();
        }
        // Step 0 holds two groups; one of them gets every face of the step.
        CollisionGroup *split = groups->getCollisionGroupTimeT(0)->front();
        // The group now holds faces 0 and 2, which have no corner in common, so the check has to
        // count two pieces in it. The group of step 1 holds all three faces and counts as one.
        split->addFace(&m.face[2]);
        split->setHighlighted(true);
        groups->getCollisionGroupTimeT(1)->front()->setHighlighted(true);
        // The console still holds lines from earlier tests. Its length is remembered here, and
        // mid() later cuts off everything before that point.
        const int consoleBefore = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
        QVERIFY(CommandProcessor::getInstance()->executeScriptLine(QStringLiteral("checkgroupintegrity()"), Command::Synchronous));
        QVERIFY(log.sink->contains(QStringLiteral("2 not adjacent groups found"), qel::log::Information));
        QVERIFY(log.sink->contains(QStringLiteral("simple integrity is stable"), qel::log::Information));
        // The answers reach the console, one line per highlighted group, in step order.
        const QStringList console = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(consoleBefore);
        QCOMPARE(console, QStringList({QStringLiteral("2 not adjacent groups found"),
                                       QStringLiteral("simple integrity is stable")}));
        // With no group highlighted the answer says there is none, never nothing at all.
        split->setHighlighted(false);
        groups->getCollisionGroupTimeT(1)->front()->setHighlighted(false);
        const int consoleAfter = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
        QVERIFY(CommandProcessor::getInstance()->executeScriptLine(QStringLiteral("checkgroupintegrity()"), Command::Synchronous));
        QCOMPARE(qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(consoleAfter),
                 QStringList{QStringLiteral("no collision group is highlighted: there is nothing to check")});
    }

    void piecesThatTouchOnlyEachOtherStayApart()
    {
        // Face 0 alone; faces 1 and 2 share a corner with each other only (vertex mode).
        CMeshO m = meshtest::build({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0, 7, 0, 0, 6, 1, 0},
                                   {0, 1, 2, 3, 4, 5, 4, 6, 7});
        CollisionGroup g(1, false);
        // The faces go in as 0, 2, 1 on purpose. They lie in one vector, so their address order is
        // their index order, and the count must not depend on the order of adding.
        g.addFace(&m.face[0]);
        g.addFace(&m.face[2]);
        g.addFace(&m.face[1]);
        // In address order 0, 1, 2: face 2 joins face 1's piece, so two pieces remain.
        QCOMPARE(qel::commands::collision::CheckGroupIntegrity::countPieces(g), 2);
        // Faces 1 and 3 share the corner at 9, 0, 0, and the unrelated face 2 stands between them.
        // Comparing each face only with the one before it would count four pieces, so face 3 has
        // to be tested against every earlier piece.
        CMeshO far = meshtest::build({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0, 8, 0, 0, 9, 0, 0, 8, 1, 0,
                                      9, 1, 0, 10, 1, 0},
                                     {0, 1, 2, 6, 7, 8, 3, 4, 5, 7, 9, 10});
        CollisionGroup h(2, false);
        for (CFaceO &f : far.face)
            h.addFace(&f);
        // Faces 1 and 3 touch only each other; face 2 is alone: pieces 0, 1 + 3, 2.
        QCOMPARE(qel::commands::collision::CheckGroupIntegrity::countPieces(h), 3);
    }
};

QTEST_MAIN(TestDetectCollision)
#include "tst_detectcollision.moc"
