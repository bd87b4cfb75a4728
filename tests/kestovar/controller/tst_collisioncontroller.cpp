#include "ControllerTestSupport.h"
#include "CapturedLog.h"
#include "OneCore.h"
#include "RunScriptLine.h"
#include "ostrel/SceneTestSupport.h"

#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/elements/SceneCollision.h"
#include "kestovar/handler/CollisionHandler.h"

#include <QAction>
#include <QThreadPool>

#include <atomic>
#include <thread>


// The controller in a scene: passes started by moves, steps equal to the brute-force
// answer, the time-step operations and the switches.

using namespace controllertest;

namespace {

/// Every precursor of every group of step t > 0 is a group of step t - 1; step 0 has none.
/// The first fault found, empty when there is none.
QString danglingPrecursor(CollisionGroups *groups)
{
    for (size_t t = 0; t < groups->getCollisionTimes(); ++t)
        for (CollisionGroup *group : *groups->getCollisionGroupTimeT(t))
            for (CollisionGroup *precursor : group->getPreCursors()) {
                const CollisionGroups::GroupList *before = t == 0 ? nullptr : groups->getCollisionGroupTimeT(t - 1);
                if (!before || std::find(before->begin(), before->end(), precursor) == before->end())
                    return QStringLiteral("group %1 of step %2").arg(group->getName()).arg(t);
            }
    return QString();
}

} // namespace

class TestCollisionController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { startController(); }
    void cleanupTestCase() { Handler::destroyInstance(); }
    void init()
    {
        Handler::getInstance()->setCollisionActivation(true);
        Handler::getInstance()->setRealtimeActivation(false);
    }

    void movesRecordStepsEqualToBruteForce()
    {
        JawScene jaws;
        // Both models joined: a display child each, no steps yet.
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(0));
        QVERIFY(jaws.lower->findFirstChildOfType(qel::scene::collision::SceneCollision::TypeName, false));
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISION_TIMET_CHANGED);
        int contacts = 0;
        for (int step = 0; step < 4; ++step) {
            jaws.lowerBy(0.1);
            QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(step + 1));
            QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(step + 1));
            std::pair<size_t, size_t> groups;
            const auto reference = jaws.bruteForce(&groups);
            QCOMPARE(jaws.facesAt(jaws.lower, step), reference.first);
            QCOMPARE(jaws.facesAt(jaws.upper, step), reference.second);
            QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionGroupTimeT(step)->size(), groups.first);
            QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionGroupTimeT(step)->size(), groups.second);
            contacts += reference.first.empty() ? 0 : 1;
        }
        QVERIFY(contacts >= 2);
        QCOMPARE(Handler::getInstance()->getTimeStepCount(), size_t(3));
        QCOMPARE(Handler::getInstance()->getCurrentCollisionTimeT(), size_t(3));
        QCOMPARE(recorder.count(qel::events::collision::COLLISION_TIMET_CHANGED), 4);
        // The scene's transforms are free again after every pass.
        QCOMPARE(jaws.scene->getTransformLockCount(), 0);
    }

    void changingTheMovedElementKeepsFindingContacts()
    {
        // Regression: the handler kept the trees of the first moved element only, so the
        // pass for the other one found no tree and recorded an empty step.
        testsupport::CapturedLog log;
        JawScene jaws;
        jaws.lowerBy(0.35);
        QVERIFY(run(QStringLiteral("translate(\"%1\",0,0,0.02,0)").arg(jaws.lower->getName())));
        Handler::getInstance()->waitForDetections();
        QVERIFY(run(QStringLiteral("translate(\"%1\",0,0,-0.02,0)").arg(jaws.upper->getName())));
        Handler::getInstance()->waitForDetections();
        QVERIFY(!log.sink->contains(QStringLiteral("could not find kdtree")));
        const auto reference = jaws.bruteForce();
        QVERIFY(!reference.first.empty());
        QCOMPARE(jaws.facesAt(jaws.lower, 2), reference.first);
        QCOMPARE(jaws.facesAt(jaws.upper, 2), reference.second);
        QVERIFY(!jaws.facesAt(jaws.lower, 1).empty());
    }

    void distancesBelongToTheLastPose()
    {
        // Regression: the distance field kept the smallest distance of every pass, so a
        // pass after a deeper pose reported vertices that were no longer near.
        JawScene jaws;
        jaws.lowerBy(0.42);
        jaws.lowerBy(-0.12);
        const auto reference = jaws.bruteForce();
        std::set<const CVertexO *> near;
        for (CollisionGroup *group : *jaws.groupsOf(jaws.lower)->getCollisionGroupTimeT(1))
            for (const auto &entry : *group->getDistanceField())
                near.insert(entry.first);
        QVERIFY(!near.empty());
        std::set<const CVertexO *> faceCorners;
        for (size_t f : reference.first)
            for (int j = 0; j < 3; ++j)
                faceCorners.insert(meshOf(jaws.lower).face[f].cV(j));
        for (const CVertexO *v : near)
            QVERIFY2(faceCorners.count(v), "a distance of a vertex that is not near any more");
        const auto deep = qel::collision::CollisionTypes::getInstance()->getChoosenHandler()->getDistanceFieldCopy();
        for (const auto &entry : deep)
            QVERIFY(entry.second < 0.2 + 1e-9);
    }

    void bothMovedTogetherRunsNoPass()
    {
        JawScene jaws;
        jaws.lowerBy(0.3);
        const size_t before = jaws.groupsOf(jaws.lower)->getCollisionTimes();
        // Every participant in list order starts, then both finish: nothing moved between them.
        jaws.lower->transformStart(false);
        jaws.upper->transformStart(false);
        jaws.lower->transformFinish(nullptr);
        jaws.upper->transformFinish(nullptr);
        Handler::getInstance()->waitForDetections();
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), before);
        // A second start of one element is reported and counted once.
        testsupport::CapturedLog log;
        jaws.upper->transformStart(false);
        jaws.upper->transformStart(false);
        QVERIFY(log.sink->contains(QStringLiteral("was started twice or more times")));
        jaws.upper->transformFinish(nullptr);
        Handler::getInstance()->waitForDetections();
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), before + 1);
    }

    void undoAndRedoOfAMoveRecordTheRestoredPose()
    {
        // The history puts the placement back quietly; the newest step still has to tell
        // the contacts of the pose the scene shows.
        qel::main::UndoRedoManager *history = qel::main::UndoRedoManager::getInstance();
        history->clear();
        JawScene jaws;
        jaws.lowerBy(0.05);
        const auto apart = jaws.bruteForce();
        jaws.lowerBy(0.35);
        const auto touching = jaws.bruteForce();
        QVERIFY(!touching.first.empty());
        QVERIFY(touching != apart);
        struct Step
        {
            const char *name;
            bool (qel::main::UndoRedoManager::*go)();
        };
        const Step steps[] = {{"undo", &qel::main::UndoRedoManager::undo}, {"redo", &qel::main::UndoRedoManager::redo}};
        size_t recorded = jaws.groupsOf(jaws.upper)->getCollisionTimes();
        for (const Step &step : steps) {
            QVERIFY2((history->*step.go)(), step.name);
            Handler::getInstance()->waitForDetections();
            ++recorded;
            QVERIFY2(jaws.groupsOf(jaws.upper)->getCollisionTimes() == recorded, step.name);
            QVERIFY2(jaws.groupsOf(jaws.lower)->getCollisionTimes() == recorded, step.name);
            const auto shown = jaws.bruteForce();
            QCOMPARE(shown, std::string(step.name) == "undo" ? apart : touching);
            QCOMPARE(jaws.facesAt(jaws.lower, recorded - 1), shown.first);
            QCOMPARE(jaws.facesAt(jaws.upper, recorded - 1), shown.second);
        }
        history->clear();
    }

    void aRefusedMoveRecordsNoStep_data()
    {
        // Steps of the upper piece along z within one transform, the steps recorded.
        QTest::addColumn<QList<double>>("moves");
        QTest::addColumn<int>("steps");
        QTest::newRow("one step, refused") << QList<double>{-0.55} << 0;
        QTest::newRow("every step refused") << QList<double>{-0.55, -0.6} << 0;
        QTest::newRow("a step taken, then one refused") << QList<double>{0.05, -0.6} << 1;
        QTest::newRow("a step refused, then one taken") << QList<double>{-0.55, 0.05} << 1;
    }
    void aRefusedMoveRecordsNoStep()
    {
        QFETCH(QList<double>, moves);
        QFETCH(int, steps);
        JawScene jaws;
        Handler::getInstance()->setRealtimeActivation(true);
        jaws.upper->transformStart(false);
        for (double dz : moves) {
            const auto &at = *jaws.upper->getTransformMatrix();
            jaws.upper->translate(at[12], at[13], at[14] + dz);
        }
        jaws.upper->transformFinish(nullptr);
        Handler::getInstance()->waitForDetections();
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(steps));
        QCOMPARE(jaws.groupsOf(jaws.upper)->getCollisionTimes(), size_t(steps));
        // A script line the check refuses fails and adds no step either.
        QVERIFY(testsupport::runScriptLine(QStringLiteral("translate(\"%1\",0,0,-0.6,0)").arg(jaws.upper->getName()))
                    .contains(QStringLiteral("was refused")));
        Handler::getInstance()->waitForDetections();
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(steps));
        // The next move that goes through records its step.
        QVERIFY(run(QStringLiteral("translate(\"%1\",0,0,0.05,0)").arg(jaws.upper->getName())));
        Handler::getInstance()->waitForDetections();
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(steps + 1));
        Handler::getInstance()->setRealtimeActivation(false);
    }

    void detectionOffRecordsNothing()
    {
        JawScene jaws;
        Handler::getInstance()->setCollisionActivation(false);
        jaws.lowerBy(0.4);
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(0));
    }

    void stepCountWithoutSteps()
    {
        // Regression: one less than no steps wrapped around.
        JawScene jaws;
        QCOMPARE(Handler::getInstance()->getTimeStepCount(), size_t(0));
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISION_TIMET_CHANGED);
        Handler::getInstance()->syncTimeT();
        QCOMPARE(recorder.count(qel::events::collision::COLLISION_TIMET_CHANGED), 1);
        QCOMPARE(Handler::getInstance()->getCurrentCollisionTimeT(), size_t(0));
    }

    void deleteTimestepChecksEveryModelFirst()
    {
        testsupport::CapturedLog log;
        JawScene jaws;
        for (int i = 0; i < 5; ++i)
            jaws.lowerBy(0.08);
        Handler *controller = Handler::getInstance();
        *controller->getComments() = {{1, QStringLiteral("one")}, {2, QStringLiteral("two")}, {4, QStringLiteral("four")}};
        controller->deleteTimestep(2);
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(4));
        const qel::collision::CommentMap expected{{1, QStringLiteral("one")}, {3, QStringLiteral("four")}};
        QCOMPARE(*controller->getComments(), expected);
        // Regression: a model without the step stopped the deletion half way.
        CollisionGroups *upper = jaws.groupsOf(jaws.upper);
        delete upper->notchLastGroups();
        const std::set<size_t> before = jaws.facesAt(jaws.lower, 3);
        controller->deleteTimestep(3);
        QVERIFY(log.sink->contains(QStringLiteral("timestep to delete does not exist")));
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(4));
        QCOMPARE(jaws.facesAt(jaws.lower, 3), before);
    }

    void deletingAnyStepUnlinksItsSuccessors_data()
    {
        QTest::addColumn<int>("deleted");
        QTest::newRow("first step") << 0;
        QTest::newRow("middle step") << 2;
        QTest::newRow("last step") << 4;
    }

    void deletingAnyStepUnlinksItsSuccessors()
    {
        // Regression: deleting step 0 left the next step's groups pointing at the deleted
        // groups; the save then met groups outside the store and read freed memory.
        QFETCH(int, deleted);
        testsupport::CapturedLog log;
        JawScene jaws;
        for (int i = 0; i < 5; ++i)
            jaws.lowerBy(0.08);
        Handler *controller = Handler::getInstance();
        size_t linked = 0;
        for (CollisionGroup *group : *jaws.groupsOf(jaws.lower)->getCollisionGroupTimeT(size_t(deleted) + (deleted < 4 ? 1 : 0)))
            linked += group->getPreCursors().size();
        QVERIFY2(linked > 0, "the fixture links the step after the deleted one to it");
        controller->deleteTimestep(size_t(deleted));
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(4));
        for (const ElementHandle &m : {jaws.lower, jaws.upper})
            QCOMPARE(danglingPrecursor(jaws.groupsOf(m)), QString());

        QByteArray bytes;
        QVERIFY(saveCollisions(bytes));
        QVERIFY(!log.sink->contains(QStringLiteral("not part of the CollisionGroups-Container")));
        controller->deleteAllTimesteps();
        QVERIFY(loadCollisions(bytes));
        QCOMPARE(jaws.groupsOf(jaws.lower)->getCollisionTimes(), size_t(4));
        for (const ElementHandle &m : {jaws.lower, jaws.upper})
            QCOMPARE(danglingPrecursor(jaws.groupsOf(m)), QString());
        // A deleted middle step leaves the next one linked to the step before it.
        if (deleted == 2) {
            size_t relinked = 0;
            for (CollisionGroup *group : *jaws.groupsOf(jaws.lower)->getCollisionGroupTimeT(2))
                relinked += group->getPreCursors().size();
            QVERIFY(relinked > 0);
        }
    }

    void aDistanceThatIsNoDistanceIsRefused_data()
    {
        QTest::addColumn<QString>("distance");
        QTest::addColumn<QString>("failure");
        const QString message = QStringLiteral("The collision distance must be a positive number");
        QTest::newRow("negative") << "-1" << message;
        QTest::newRow("zero") << "0" << message;
        QTest::newRow("below the smallest number") << "-1e-320" << message;
        // No number at all: the line finds no parameter set that takes it.
        QTest::newRow("not a number") << "nan" << "refused";
        QTest::newRow("infinite") << "inf" << "refused";
    }

    void aDistanceThatIsNoDistanceIsRefused()
    {
        // Regression: a distance of 0 or below was stored and every later pass found nothing.
        QFETCH(QString, distance);
        QFETCH(QString, failure);
        auto *settings = qel::project::ProjectSettings::getInstance();
        const double before = settings->getValue(QStringLiteral("collisiondistance")).toDouble();
        const QString told = testsupport::runScriptLine(
            QStringLiteral("setcollisionhandler(\"bruteforce\",%1)").arg(distance));
        QVERIFY2(told.contains(failure), qPrintable(told));
        QCOMPARE(settings->getValue(QStringLiteral("collisiondistance")).toDouble(), before);
        QVERIFY(!dynamic_cast<qel::collision::handler::bruteforce::BruteForceHandler *>(
            qel::collision::CollisionTypes::getInstance()->getChoosenHandler()));
    }

    void stateStack()
    {
        testsupport::CapturedLog log;
        Handler *controller = Handler::getInstance();
        controller->setCollisionActivation(true);
        controller->setRealtimeActivation(false);
        controller->pushStateAndDisableCollision();
        QVERIFY(!controller->getCollisionActivation());
        controller->popState();
        QVERIFY(controller->getCollisionActivation());
        QVERIFY(!controller->getRealTimeActivation());
        controller->popState();
        QVERIFY(log.sink->contains(QStringLiteral("Status-Stack is empty!")));
        QVERIFY(controller->getCollisionActivation());
    }

    // A run saves and switches the checks off on its command thread while moves on other
    // threads read them (under ThreadSanitizer a race before the switches were atomic and
    // the saved states locked); every run gives back what it found.
    void switchesReadWhileRunsSaveThem()
    {
        Handler *controller = Handler::getInstance();
        controller->setCollisionActivation(true);
        controller->setRealtimeActivation(true);
        std::atomic<bool> done{false};
        auto run = [controller] {
            for (int i = 0; i < 2000; ++i) {
                controller->pushStateAndDisableCollision();
                controller->popState();
            }
        };
        std::thread first(run), second(run);
        std::thread reader([controller, &done] {
            while (!done.load())
                (void)(controller->getCollisionActivation() && controller->getRealTimeActivation());
        });
        first.join();
        second.join();
        done = true;
        reader.join();
        QVERIFY(controller->getCollisionActivation());
        QVERIFY(controller->getRealTimeActivation());
        controller->setCollisionActivation(false);
    }

    void appearanceEventsOnlyOnChange()
    {
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISION_APPEARANCE_CHANGED);
        Handler *controller = Handler::getInstance();
        controller->setCollisionAlpha(controller->getCollisionAlpha());
        QCOMPARE(recorder.count(qel::events::collision::COLLISION_APPEARANCE_CHANGED), 0);
        controller->setCollisionAlpha(0.5);
        controller->setGradient(controller->getGradient());
        QCOMPARE(recorder.count(qel::events::collision::COLLISION_APPEARANCE_CHANGED), 2);
        controller->setCollisionAlpha(0.3);
    }

    void theGradientIsCopiedWhileTheSettingsReplaceIt()
    {
        // A save copies the gradient on its command thread while the settings and the
        // viewer replace it on theirs: every copy is one of the gradients put in, whole.
        Handler *controller = Handler::getInstance();
        const qel::util::ColorGradient before = controller->getGradient();
        const int steps = controller->getGradientSteps();
        qel::util::ColorGradient red, blue;
        red.addStop(0.0, Qt::red);
        red.addStop(1.0, Qt::darkRed);
        blue.addStop(0.0, Qt::blue);
        blue.addStop(0.5, Qt::cyan);
        blue.addStop(1.0, Qt::darkBlue);
        blue.setInterpolationRange(0.0, 7.0);
        controller->setGradient(red);
        std::atomic<bool> done{false};
        std::atomic<int> copies{0}, torn{0};
        std::thread saving([&] {
            while (!done.load()) {
                const qel::util::ColorGradient copy = controller->getGradient();
                // The settings' range update may have run on either: the stops decide.
                if (copy.getStops() != red.getStops() && copy.getStops() != blue.getStops())
                    ++torn;
                ++copies;
            }
        });
        // At least 2000 replacements, more (bounded) until the saving thread copied 50 times.
        for (int i = 0; i < 200000 && (i < 2000 || copies.load() < 50); ++i) {
            controller->setGradient(i % 2 ? blue : red);
            controller->setGradientSteps(i % 5);
        }
        done = true;
        saving.join();
        QVERIFY(copies.load() >= 50);
        QCOMPARE(torn.load(), 0);
        controller->setGradient(before);
        controller->setGradientSteps(steps);
    }

    void everyCommandOfTheModuleIsRegistered()
    {
        for (const char *name : {"activatecollision", "checkgroupintegrity", "createtimestepfromselection",
                                 "deletefacesfromtimesteps", "deletetimesteps", "exportcollisiondata", "hidecollision",
                                 "selectcollision", "setcollisiongroupsettings", "setcollisionhandler",
                                 "setelementtimestepcolor", "setrealtimecollision", "showcollisionviewer",
                                 "subordinateFaces"})
            QVERIFY2(qel::main::CommandRegistry::getInstance()->getCommand(QString::fromLatin1(name)), name);
    }

    void theQueryWorkersFollowTheCoresAllowed()
    {
        // A program confined to one core (a peer pinned beside others) runs one query worker
        // per pass instead of one per core of the machine taking turns on that core.
        auto *events = qel::main::EventManager::getInstance();
        int confined = 0;
        QVERIFY(testsupport::onOneCore([&] {
            events->fireEvent(qel::events::global::SETTINGS_CHANGED);
            confined = qel::collision::CollisionHandler::m_GlobalThreads.load();
        }));
        events->fireEvent(qel::events::global::SETTINGS_CHANGED);
        QCOMPARE(confined, 1);
        QCOMPARE(qel::collision::CollisionHandler::m_GlobalThreads.load(),
                 std::max(1, std::min(QThreadPool::globalInstance()->maxThreadCount(), testsupport::usableCoreCount())));
    }

    void activateCollisionFromAScript()
    {
        // The action is checkable from the start; a line switches detection, a second
        // one switches it back, each announcing the new state.
        Handler *controller = Handler::getInstance();
        controller->setCollisionActivation(false);
        qel::main::Command *primary =
            qel::main::CommandRegistry::getInstance()->getCommand(QStringLiteral("activatecollision"));
        QVERIFY(primary);
        QVERIFY(primary->getCommandGUIDescriptors().front()->isCheckable());
        scenetest::EventRecorder recorder;
        recorder.listen(qel::events::collision::COLLISION_ACTIVATION_CHANGED, scenetest::EventRecorder::Flag);
        QVERIFY(run(QStringLiteral("activatecollision")));
        QCOMPARE(recorder.records.back().flag, true);
        QVERIFY(controller->getCollisionActivation());
        QVERIFY(primary->getCommandGUIDescriptors().front()->getQAction()->isChecked());
        QVERIFY(run(QStringLiteral("activatecollision")));
        QCOMPARE(recorder.records.back().flag, false);
        QVERIFY(!controller->getCollisionActivation());
        QVERIFY(!primary->getCommandGUIDescriptors().front()->getQAction()->isChecked());
    }
};

QTEST_MAIN(TestCollisionController)
#include "tst_collisioncontroller.moc"
