// The trajectory controller on the global scene: group binding, refused and accepted
// starts, the script line, the intake of results and the synchronisation of steps.

#include "kestovar/CollisionTestSupport.h"
#include "CapturedLog.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "marrable/HistoryHandler.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTrajectoryPath.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/events/NewPathEvent.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/elements/SceneCoordinateSystem.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace collisiontest;
using qel::main::EventManager;
using qel::scene::SceneElement;
using qel::trajectory::TrajectoryHandler;
using namespace qel::scene::trajectory;
namespace tev = qel::events::trajectory;

namespace {

// Drives the process-wide trajectory controller by direct calls and by fired events, then checks
// what it stored, what it put in the global scene and what it announced. The helpers build models
// and paths in that scene, and a listener records the controller's own events. Scene, history and
// both controllers are shared between the tests: the scene and the savepoints are emptied after a
// test, while mode and results stay in the controller unless a test resets them. The trajectory
// controller is obtained before the first test and destroyed after the last one, ahead of the
// collision controller.
qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

// The returned handle serves the tests as a key into binding and matrix maps, and keeps naming the
// model after it has been put under a group.
ElementHandle addModel(const QString &name)
{
    ElementHandle m = model(name, cube(2));
    scene()->addElement(m);
    return m;
}

/// A collision path with one point per position.
ScenePath *addPath(const std::vector<std::array<double, 3>> &positions)
{
    auto *path = new ScenePath(QStringLiteral("ScenePath"));
    scene()->addElement(path);
    for (const auto &p : positions) {
        // The point joins the scene first and goes under the path afterwards. Points become
        // children in the order of the positions, which is the order a start runs through them.
        auto *point = new ScenePathPoint(QStringLiteral("ScenePathPoint"));
        scene()->addElement(point);
        point->setTransformMatrix(translation(p[0], p[1], p[2]));
        path->addChild(point, true);
    }
    return path;
}

/// Counts the events the controller fires under its own name.
struct Heard
{
    // Registers under this object as owner, which is what lets the destructor take both functions
    // away in one call.
    Heard()
    {
        for (auto id : {tev::MODE_CHANGED, qel::events::collision::COLLISION_TIMET_CHANGED})
            EventManager::getInstance()->registerEventFunction(
                id,
                qel::main::EventFunction([this, id](qel::main::Event *e) {
                    // The tests fire the step event themselves without naming a sender. Dropping
                    // whatever the controller did not send leaves just its answers in the lists.
                    if (e->getSender() != TrajectoryHandler::existingInstance())
                        return;
                    // The payload is an untyped pointer, so the id decides the cast: a MODE for a
                    // mode change, a quint64 for a step. The value is copied into the list, not
                    // the pointer.
                    if (id == tev::MODE_CHANGED)
                        modes << *static_cast<const TrajectoryHandler::MODE *>(e->getData());
                    else
                        steps << *static_cast<const quint64 *>(e->getData());
                }),
                this);
    }
    // The registered functions hold a pointer to this object; left registered, they would write to
    // a dead one at the next event.
    ~Heard() { EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    // Modes as plain numbers in the order announced; 1 is ADVANCED and 0 is SIMPLE.
    QList<int> modes;
    QList<quint64> steps;
};

} // namespace

// Qt Test runs the private slots in the order declared and calls cleanup() after each of them, for
// data-driven ones after each row. A failed check returns from its slot at once, so what has to be
// undone is best undone before the checks.
class TestTrajectoryHandler : public QObject
{
    Q_OBJECT

private slots:
    // Obtains the controller ahead of the tests, since several of them fire an event and expect it
    // to be listening already.
    void initTestCase() { QVERIFY(TrajectoryHandler::getInstance()); }
    void cleanup()
    {
        scene()->cleanScene();
        qel::history::HistoryHandler::getInstance()->clearSavepoints();
    }
    void cleanupTestCase()
    {
        // The trajectory controller goes first, while the collision controller it works with still
        // exists. The check asks existingInstance(), which can answer null.
        TrajectoryHandler::destroyInstance();
        QVERIFY(!TrajectoryHandler::existingInstance());
        qel::collision::Handler::destroyInstance();
    }

    void bindingFollowsTheGroups()
    {
        // In an empty scene both maps stay empty. The first is keyed by model, the second by unit,
        // a unit being a group or a model outside any group.
        GroupBindingMap parts, groups;
        TrajectoryHandler::getInstance()->getPreCollisionInformation(parts, groups);
        QVERIFY(parts.empty() && groups.empty());

        ElementHandle a = addModel(QStringLiteral("a")), b = addModel(QStringLiteral("b")),
                      c = addModel(QStringLiteral("c"));
        auto *group = new SceneTrajectoryGroup();
        scene()->addElement(group);
        // With a and b in the group and c alone there are two units, the group with {a, b} and c
        // with {c}, but three models. Hence groups has 2 entries and parts has 3.
        group->addChild(a.get(), true);
        group->addChild(b.get(), true);
        TrajectoryHandler::getInstance()->getPreCollisionInformation(parts, groups);
        QCOMPARE(groups.size(), size_t(2));
        QCOMPARE(*groups.at(ElementHandle(group)), (ElementSet{a, b}));
        QCOMPARE(*groups.at(c), ElementSet{c});
        QCOMPARE(parts.size(), size_t(3));
        // One set object per unit, shared by the unit's models.
        QCOMPARE(parts.at(a).get(), groups.at(ElementHandle(group)).get());
        QCOMPARE(parts.at(b).get(), parts.at(a).get());
        QCOMPARE(parts.at(c).get(), groups.at(c).get());
        // The collision controller asks the same.
        GroupBindingMap first, second;
        qel::collision::Handler::getInstance()->getGroupBindingMaps(first, second);
        QCOMPARE(second.size(), size_t(2));
    }

    void theCollisionBindingReadsTheRootWhileALoadReplacesIt()
    {
        // A pass asked for on a command thread binds the scene's models (the binding is made
        // anew while the scene has none) while a project load puts its new root in on the
        // application thread: the binding holds the root it read, and every binding of an
        // empty tree is empty.
        std::atomic<bool> stop{false};
        // The asking thread just counts; the checks are made on the test's own thread once it has
        // been joined.
        std::atomic<int> bindings{0}, nonEmpty{0};
        std::thread asking([&] {
            while (!stop.load()) {
                // Fresh maps for each pass, so an entry found in them comes from this binding and
                // not from an earlier one.
                GroupBindingMap first, second;
                qel::collision::Handler::getInstance()->getGroupBindingMaps(first, second);
                if (!first.empty() || !second.empty())
                    ++nonEmpty;
                ++bindings;
            }
        });
        // At least 200 replacements, more (bounded) until the other thread has bound 20 times.
        for (int i = 0; i < 100000 && (i < 200 || bindings.load() < 20); ++i)
            scene()->setRootNode(SceneElement::Handle(new qel::scene::SceneCoordinateSystem()));
        // Stopping and joining come before the checks: a failed check returns, and destroying a
        // std::thread that is still joinable ends the program.
        stop = true;
        asking.join();
        // Without a minimum of completed bindings, a count of zero non-empty ones would prove
        // nothing.
        QVERIFY(bindings.load() >= 20);
        QCOMPARE(nonEmpty.load(), 0);
        QVERIFY(scene()->currentRoot());
        QCOMPARE(scene()->currentRoot(), scene()->getRootNode());
    }

    void refusedStartsChangeNothing_data()
    {
        // Column names and types must match the QFETCH calls of the test. A value of -1 for points
        // means that no path is added at all, which is different from a path with too few points.
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("inGroup");
        QTest::addColumn<QString>("message");
        QTest::newRow("no path") << -1 << false << "ScenePath not found!";
        QTest::newRow("inside a group")
            << 2 << true << "The selected element is part of trajectory group 'Trajectorygroup' - abort!";
        QTest::newRow("one point") << 1 << false << "No path defined";
    }
    void refusedStartsChangeNothing()
    {
        QFETCH(int, points);
        QFETCH(bool, inGroup);
        QFETCH(QString, message);
        // Capturing begins before the start is asked for, so the warning it logs is caught.
        testsupport::CapturedLog log;
        ElementHandle moved = addModel(QStringLiteral("moved"));
        addModel(QStringLiteral("other"));
        if (inGroup) {
            auto *group = new SceneTrajectoryGroup();
            scene()->addElement(group);
            // The refusal quotes this name, so it has to be the one in the expected message of the
            // data row.
            group->setName(QStringLiteral("Trajectorygroup"));
            group->addChild(moved.get(), true);
        }
        // The points lie at (1, 2, 3), away from the origin. A start that moved the model before
        // refusing would leave a matrix that is not the identity and fail the check below.
        if (points >= 0)
            addPath(std::vector<std::array<double, 3>>(points, {1.0, 2.0, 3.0}));
        // Read before the start and compared after it, so the test holds whichever state the
        // collision detection was in.
        const bool detection = qel::collision::Handler::getInstance()->getCollisionActivation();
        TrajectoryHandler::getInstance()->startTrajectory(moved.get(), 0.1);
        QVERIFY(log.sink->contains(message, qel::log::Warning));
        QVERIFY(moved->getTransformMatrix()->isIdentity());
        // The list starts empty because cleanup() clears it after each row; a savepoint found here
        // would come from the refused start.
        QVERIFY(qel::history::HistoryHandler::getInstance()->getSavepoints().empty());
        QCOMPARE(qel::collision::Handler::getInstance()->getCollisionActivation(), detection);
    }

    void anAcceptedStartMovesToTheFirstPoint()
    {
        ElementHandle moved = addModel(QStringLiteral("moved"));
        addModel(QStringLiteral("other"));
        addPath({{1.0, 2.0, 3.0}, {4.0, 2.0, 3.0}});
        // Switched on beforehand so that the later check shows the state being restored.
        qel::collision::Handler::getInstance()->setCollisionActivation(true);
        TrajectoryHandler::getInstance()->startTrajectory(moved.get(), 0.1);
        // Checked directly after the call, without waiting: the move to the first point is done by
        // the time startTrajectory() returns, unlike the run along the path.
        QVERIFY(*moved->getTransformMatrix() == translation(1.0, 2.0, 3.0));
        // The collision state was saved around the move and is back.
        QVERIFY(qel::collision::Handler::getInstance()->getCollisionActivation());
        // The line went to "starttrajectory", which runs the path in a command thread.
        const qel::trajectory::TrajectoryInfo *result = TrajectoryHandler::getInstance()->getTrajectoryInfo();
        // The waiting macro keeps the event loop going, so results handed to the application
        // thread can arrive. The run has got there once the last stored point is the path's end,
        // (4, 2, 3) with a fourth coordinate of 1.
        QTRY_VERIFY_WITH_TIMEOUT(!result->getPoints()->empty() &&
                                     result->getPoints()->back() == qel::trajectory::Point(4.0, 2.0, 3.0, 1.0),
                                 60000);
        // The last point may be stored before the calculation is reported as ended. Waiting for
        // that keeps cleanup() from emptying the scene under a running calculation.
        QTRY_VERIFY(!TrajectoryHandler::getInstance()->isTrajectoryCalculationInProgress());
        qel::collision::Handler::getInstance()->setCollisionActivation(false);
    }

    void theScriptLineCarriesTheScaledPoints()
    {
        // The name contains a comma and spaces, which would split the argument list if it were not
        // quoted.
        ElementHandle moved = model(QStringLiteral("Upper jaw, v2"), cube(1));
        // Neither model nor path is added to the scene: the line is built from the arguments
        // alone, and the handle keeps the path alive.
        const SceneElement::Handle path(new ScenePath(QStringLiteral("ScenePath")));
        // With a scale of 2 the first point becomes 1, 2, 3. The second becomes 4.5, 0 and
        // 1.2345679012, which six digits shorten to 1.23457. Lambda, 0.1234567, is shortened to
        // 0.123457 without being doubled.
        for (const auto &p : {translation(0.5, 1.0, 1.5), translation(2.25, 0.0, 0.6172839506)}) {
            auto *point = new ScenePathPoint(QStringLiteral("ScenePathPoint"));
            point->setTransformMatrix(p);
            path->addChild(point, true);
        }
        // Every number 'g' with six digits; the name quoted; lambda never scaled.
        QCOMPARE(TrajectoryHandler::simpleScriptLine(*moved, 0.1234567, *path, 2.0),
                 QStringLiteral("starttrajectory(\"Upper jaw, v2\",0.123457,[1,2,3,4.5,0,1.23457])"));
    }

    void aResultIsStoredAndShown()
    {
        Heard heard;
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        // Leaves SIMPLE, so that the simple result below has a mode to switch back to. This call
        // accounts for the 1 in the recorded modes, the result for the 0.
        controller->switchMode(TrajectoryHandler::ADVANCED);
        EventManager::getInstance()->fireEvent(tev::PATH_CALCULATION_STARTED);
        QVERIFY(controller->isTrajectoryCalculationInProgress());
        // A visibility noted on the root for the path still to come. The path shown for the result
        // must take it over, hidden here, and the note must be gone afterwards.
        scene()->getRootNode()->setCustomData(QStringLiteral("scenetrajectorypath-visible"), false);

        ElementHandle moved = addModel(QStringLiteral("moved"));
        const qel::trajectory::PointList points{{0, 0, 0, 1}, {1, 0, 0, 1}};
        // One map per point: entry i holds the model's matrix at point i.
        qel::trajectory::MatrixMapList maps(2);
        maps[0][moved] = translation(0, 0, 0);
        maps[1][moved] = translation(1, 0, 0);
        qel::trajectory::DeltaMap deltas;
        qel::trajectory::ProperMotionFlags flags{false, true};
        {
            // The event is given the addresses of local containers. The block ends its life before
            // the results are read.
            qel::events::trajectory::NewPathEvent event(&points, &deltas, &maps, moved.get(), &flags);
            EventManager::getInstance()->fireEvent(event);
        }
        // The event's containers may go at once: the controller kept copies.
        maps.clear();
        QVERIFY(!controller->isTrajectoryCalculationInProgress());
        QCOMPARE(controller->getSelectedMode(), TrajectoryHandler::SIMPLE);
        QCOMPARE(heard.modes, (QList<int>{1, 0}));
        QCOMPARE(*controller->getTrajectoryInfo()->getPoints(), points);
        QCOMPARE(controller->getTrajectoryInfo()->getMatrixMapList()->size(), size_t(2));
        QCOMPARE(*controller->getTrajectoryInfo()->getIsProperMotion(), flags);
        QCOMPARE(controller->getTrajectoryInfo()->getSceneElement(), moved);
        auto *shown = dynamic_cast<SceneTrajectoryPath *>(
            scene()->getFirstSceneElementByType(SceneTrajectoryPath::TypeName).get());
        QVERIFY(shown);
        QVERIFY(!shown->isVisible());
        QVERIFY(!scene()->getRootNode()->hasCustomData(QStringLiteral("scenetrajectorypath-visible")));
        // A second result of the selected mode announces no mode.
        {
            // This result comes without matrix maps. The mode is already SIMPLE, so the recorded
            // modes stay at two.
            qel::events::trajectory::NewPathEvent event(&points, &deltas, nullptr, moved.get(), &flags);
            EventManager::getInstance()->fireEvent(event);
        }
        QCOMPARE(heard.modes.size(), 2);
        // A stepping command that ends without a result ends the calculation too.
        controller->yesTrajectoryCalculationIsInProgress();
        controller->trajectoryCalculationEnded();
        QVERIFY(!controller->isTrajectoryCalculationInProgress());
    }

    void stepsFollowEachOtherWhileSynchronised()
    {
        Heard heard;
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        // Added before the points are set, because a model added later empties the stored results,
        // as the project load test shows.
        ElementHandle moved = addModel(QStringLiteral("moved"));
        const qel::trajectory::PointList points{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}};
        controller->getTrajectoryInfo()->setPoints(&points);
        controller->getTrajectoryInfo()->setSceneElement(moved.get());

        // Step 2 is the last of three points, counted from 0. The event fired here has no
        // controller as sender and is not recorded; the 2 in heard.steps is what the controller
        // sends on when the result's position changes.
        quint64 step = 2;
        EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step);
        QCOMPARE(controller->getTrajectoryInfo()->getPosition(), quint64(2));
        // The result's own announcement goes to the collision side, never back.
        QCOMPARE(heard.steps, QList<quint64>{2});

        // While switched off, step 1 is ignored and the position stays at 2. The same step is
        // fired again after switching on, and then it is followed.
        controller->enableSyncWithCollision(false);
        step = 1;
        EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step);
        QCOMPARE(controller->getTrajectoryInfo()->getPosition(), quint64(2));
        controller->enableSyncWithCollision(true);
        controller->enableSyncWithCollision(true);
        EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step);
        QCOMPARE(controller->getTrajectoryInfo()->getPosition(), quint64(1));
        // Switched on twice, it still answers once.
        QCOMPARE(heard.steps, (QList<quint64>{2, 1}));
    }

    void stepDeletionsFromACommandThreadChangeTheResultsOnTheApplicationThread_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("one step") << false;
        QTest::newRow("every step") << true;
    }

    // The collision controller announces deleted steps on the thread that deleted them (a
    // trajectory run clears them from its command thread); the results, which the
    // application thread reads, must change there and only there. Neither sends the
    // collision side to a step: the one shown stays, and once every step is gone there is
    // none left to show.
    void stepDeletionsFromACommandThreadChangeTheResultsOnTheApplicationThread()
    {
        QFETCH(bool, all);
        Heard heard;
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        const qel::trajectory::PointList points{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}};
        controller->getTrajectoryInfo()->setPoints(&points);
        // Three entries in each list, one per step, so that deleting a step has something to
        // remove from both results.
        const qel::trajectory::TriangleList triangles(3);
        const qel::trajectory::MatrixMapList maps(3);
        const qel::trajectory::DeltaMap deltas;
        const qel::trajectory::ProperMotionFlags flags(3, false);
        controller->getAdvancedTrajectoryInfo()->setTrianglesAndMatrices(&triangles, &maps, &deltas, &flags);

        // The threads the two results announced their changes on.
        QList<QThread *> changedOn;
        // The two results are of different classes; as plain addresses both can be compared with
        // the event's sender.
        const void *results[] = {controller->getTrajectoryInfo(), controller->getAdvancedTrajectoryInfo()};
        // Registered after the results have been filled, so that announcements made by the filling
        // are not counted. The functions refer to local variables and have to be unregistered
        // before this method ends.
        for (auto id : {tev::POINTS_CHANGED, tev::ADVANCEDPOINTS_CHANGED})
            EventManager::getInstance()->registerEventFunction(
                id,
                qel::main::EventFunction([&changedOn, &results](qel::main::Event *e) {
                    if (e->getSender() == results[0] || e->getSender() == results[1])
                        changedOn << QThread::currentThread();
                }),
                this);
        std::atomic<bool> deleted{false};
        std::thread deleter([&] {
            // The index travels as a pointer to this local variable, which lives until fireEvent()
            // has returned.
            std::size_t first = 0;
            if (all)
                EventManager::getInstance()->fireEvent(qel::events::collision::ALLTIMESTEPS_DELETED);
            else
                EventManager::getInstance()->fireEvent(qel::events::collision::TIMESTEP_DELETED, &first);
            deleted = true;
        });
        // Waits with the event loop running, so that changes passed from the deleting thread can
        // be carried out here. Joining straight away would block this thread, and a deleter
        // waiting for it would never finish.
        QTRY_VERIFY(deleted.load());
        deleter.join();
        // Done ahead of the checks, as a failed one returns early, and ahead of the resets below,
        // whose announcements are of no interest.
        EventManager::getInstance()->unregisterAllEventFunctionsOf(this);

        // One change from each of the two results, both made on the application's thread.
        QCOMPARE(changedOn.size(), 2);
        QCOMPARE(changedOn.count(QCoreApplication::instance()->thread()), 2);
        QCOMPARE(heard.steps, QList<quint64>());
        // Deleting one of three steps leaves 2. The index sent was 0, so the former second point
        // is now at the front.
        const std::size_t left = all ? 0 : 2;
        QCOMPARE(controller->getTrajectoryInfo()->getPoints()->size(), left);
        QCOMPARE(controller->getAdvancedTrajectoryInfo()->getTriangles()->size(), left);
        if (!all)
            QCOMPARE(controller->getTrajectoryInfo()->getPoints()->front(), points[1]);
        // cleanup() does not touch the results, so they are emptied here for the tests that
        // follow.
        controller->getTrajectoryInfo()->reset();
        controller->getAdvancedTrajectoryInfo()->reset();
    }

    void aProjectLoadKeepsTheResultsItBrings()
    {
        Heard heard;
        TrajectoryHandler *controller = TrajectoryHandler::getInstance();
        // A mode other than SIMPLE, so that the switch made at the end of the load can be seen.
        controller->switchMode(TrajectoryHandler::ADVANCED);
        // From this event until PROJECT_LOADED the controller treats the project as loading, and a
        // model added in between does not empty the results.
        EventManager::getInstance()->fireEvent(qel::events::project::PROJECT_OPENED);
        const qel::trajectory::PointList points{{0, 0, 0, 1}, {1, 0, 0, 1}};
        controller->getTrajectoryInfo()->setPoints(&points);
        // Models the project brings do not reset what it loaded.
        addModel(QStringLiteral("loaded"));
        QCOMPARE(controller->getTrajectoryInfo()->getPoints()->size(), size_t(2));
        // The end of the load returns the mode to SIMPLE and puts a path for the loaded points
        // into the scene.
        EventManager::getInstance()->fireEvent(qel::events::project::PROJECT_LOADED);
        QCOMPARE(controller->getSelectedMode(), TrajectoryHandler::SIMPLE);
        QVERIFY(scene()->getFirstSceneElementByType(SceneTrajectoryPath::TypeName));
        // Afterwards a model added by the user does.
        addModel(QStringLiteral("added"));
        QVERIFY(controller->getTrajectoryInfo()->getPoints()->empty());
    }

    void theTrianglePathGoesWithItsLastTriangle()
    {
        auto *path = new SceneTrianglePath(QStringLiteral("SceneTrianglePath"));
        scene()->addElement(path);
        std::vector<SceneTriangle *> triangles;
        for (int i = 0; i < 2; ++i) {
            triangles.push_back(new SceneTriangle(QStringLiteral("SceneTriangle")));
            scene()->addElement(triangles.back());
            path->addChild(triangles.back(), true);
        }
        // Removing the last triangle takes the path out of the scene during a call on the path
        // itself. This handle keeps the object alive until the test is over.
        const SceneElement::Handle keep(path);
        // One triangle is left, so the path must still be found in the scene.
        path->removeChild(triangles[0]);
        QVERIFY(scene()->getFirstSceneElementByType(SceneTrianglePath::TypeName));
        path->removeChild(triangles[1]);
        QVERIFY(!scene()->getFirstSceneElementByType(SceneTrianglePath::TypeName));
    }
};

// Supplies main() with the application object that the thread comparison and the waiting macros
// need. The moc output is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(TestTrajectoryHandler)
#include "tst_trajectoryhandler.moc"
