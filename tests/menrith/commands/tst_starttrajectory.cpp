// "starttrajectory" from its script line on the global scene, with the real collision stack
// under a one-thread pool: free paths, a cube against a slab head-on and at 45°, a start in
// contact, a group whose member gives way, refused lines, and an abort in the middle.

#include "TrajectoryRunSupport.h"
#include "CapturedLog.h"

#include "RunScriptLine.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/modules/ModuleManager.h"
#include "marrable/HistoryHandler.h"
#include "menrith/commands/StartTrajectory.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"


using namespace trajectoryrun;
using qel::trajectory::TrajectoryHandler;

namespace {

/// The run's result as the controller keeps it agrees with the collision time steps.
void checkResultFollowsTimeSteps(const ElementHandle &m, const PublishedPoses &published)
{
    const qel::trajectory::TrajectoryInfo *info = TrajectoryHandler::getInstance()->getTrajectoryInfo();
    QCOMPARE(published.published, 1);
    QCOMPARE(info->getPoints()->size(), published.points.size());
    QCOMPARE(published.poses.size(), published.points.size());
    QCOMPARE(timeSteps(m), published.points.size());
}

/// The scene's path through the points (x y z each).
void addScenePath(const std::vector<std::array<double, 3>> &points)
{
    auto *path = new qel::scene::trajectory::ScenePath(QStringLiteral("ScenePath"));
    theScene()->addElement(path);
    for (const auto &p : points) {
        auto *point = new qel::scene::trajectory::ScenePathPoint(QStringLiteral("ScenePathPoint"));
        theScene()->addElement(point);
        point->setTransformMatrix(translation(p[0], p[1], p[2]));
        path->addChild(point, true);
    }
}

bool consoleHas(const QString &text)
{
    return qel::main::Overseer::getInstance()->getOutputConsole()->getLines().contains(text);
}

/// The recovery's pieces on a run of one's own.
class Probe : public qel::commands::trajectory::StartTrajectory
{
public:
    using StartTrajectory::m_BreakFree;
    using StartTrajectory::m_DegreeMax;
    using StartTrajectory::m_DegreeSteps;
    using StartTrajectory::outApproximation;
    using StartTrajectory::Run;
    using StartTrajectory::tryBreakFree;
};

} // namespace

class TestStartTrajectory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        startControllers();
        theScene()->forceScaleFactor(1.0);
    }
    void init()
    {
        qel::project::ProjectSettings::getInstance()->reset();
        setProject("collisiondistance", 0.2);
    }
    void cleanup() { theScene()->cleanScene(); }
    void cleanupTestCase() { stopControllers(); }

    void aFreePathIsSteppedAtLambda()
    {
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        ElementHandle far = addModel(QStringLiteral("far"), cube(2, 1.0, 0.0));
        far->setTransformMatrix(translation(0.0, 5.0, 0.0));
        QVERIFY(run(QStringLiteral("starttrajectory(moved,3,[0,0,0,10,0,0])")));
        const qel::trajectory::PointList expected{{0, 0, 0, 1}, {3, 0, 0, 1}, {6, 0, 0, 1}, {9, 0, 0, 1}, {10, 0, 0, 1}};
        QCOMPARE(published.points, expected);
        checkResultFollowsTimeSteps(moved, published);
        QVERIFY(*moved->getTransformMatrix() == translation(10.0, 0.0, 0.0));
        checkNothingHeld();
    }

    void aLengthOfNLambdaIsNSteps_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("steps"); // the start and one accepted step a lambda, the end once
        // Regression: the fractions summed up fell short of 1 and the end came twice.
        QTest::newRow("0.1 over 1") << "starttrajectory(moved,0.1,[0,0,0,1,0,0])" << 11;
        QTest::newRow("0.3 over 3") << "starttrajectory(moved,0.3,[0,0,0,3,0,0])" << 11;
        QTest::newRow("0.3 over 1") << "starttrajectory(moved,0.3,[0,0,0,1,0,0])" << 5;
        QTest::newRow("two segments") << "starttrajectory(moved,0.1,[0,0,0,0.7,0,0,0.7,0.3,0])" << 11;
    }
    void aLengthOfNLambdaIsNSteps()
    {
        QFETCH(QString, line);
        QFETCH(int, steps);
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 0.0))->setTransformMatrix(translation(0.0, 5.0, 0.0));
        QVERIFY(run(line));
        QCOMPARE(int(published.points.size()), steps);
        for (size_t i = 1; i < published.points.size(); ++i)
            QVERIFY(!(published.points[i] == published.points[i - 1]));
        checkResultFollowsTimeSteps(moved, published);
    }

    void headOnTheContactIsApproachedWithoutPassingThrough()
    {
        testsupport::CapturedLog log;
        PublishedPoses published;
        const double face = 1.5551234;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        ElementHandle wall = addModel(QStringLiteral("wall"), slab(face));
        QVERIFY(run(QStringLiteral("starttrajectory(moved,0.1,[0,0,0,3,0,0])")));
        // The cube's front (x = 1 + its position) ends within 10^-5 before the wall.
        QVERIFY(!published.points.empty());
        const double front = 1.0 + published.points.back()[0];
        QVERIFY2(front < face && front > face - 1e-5, qPrintable(QString::number(front, 'g', 12)));
        // Head-on there is nothing to slide along.
        QVERIFY(log.sink->contains(QStringLiteral("deflection not possible - stop"), qel::log::Information));
        checkResultFollowsTimeSteps(moved, published);
        // Regression: the last point the approximation reached was recorded while the
        // element stayed one step behind it.
        QVERIFY(std::abs((*moved->getTransformMatrix())(0, 3) - published.points.back()[0]) < 1e-12);
        QCOMPARE(firstInterpenetratingStep(published.poses, {{moved, wall}}), -1);
        checkNothingHeld();
    }

    void at45DegreesTheCubeSlidesAlongTheWall_data()
    {
        QTest::addColumn<bool>("turnedByPose");
        QTest::newRow("a turned wall") << false;
        // The wall's faces are upright in its own frame: their normals must be turned by
        // the wall's own pose, or the slope looks head-on.
        QTest::newRow("a wall turned by its pose") << true;
    }
    void at45DegreesTheCubeSlidesAlongTheWall()
    {
        QFETCH(bool, turnedByPose);
        testsupport::CapturedLog log;
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        ElementHandle wall = addModel(QStringLiteral("wall"), turnedByPose ? slab(2.0) : turnedAboutZ(slab(2.0), -M_PI / 4, 2.1, 0.5));
        if (turnedByPose) {
            // The same turn about the same vertical axis, as a transform.
            wall->setTransformMatrix(translation(2.1, 0.5, 0.0) * rotationZ(-M_PI / 4) * translation(-2.1, -0.5, 0.0));
        }
        QVERIFY(run(QStringLiteral("starttrajectory(moved,0.1,[0,0,0,3,0,0])")));
        checkResultFollowsTimeSteps(moved, published);
        QCOMPARE(firstInterpenetratingStep(published.poses, {{moved, wall}}), -1);
        // It went along the wall: up the slope (+y) while still coming on (+x).
        double highest = 0.0;
        for (const Vector4 &p : published.points)
            highest = std::max(highest, p[1]);
        QVERIFY2(highest > 0.3, qPrintable(QString::number(highest)));
        // Past the wall's end it went on and reached the path's end.
        QVERIFY(published.points.back() == Vector4(3.0, 0.0, 0.0, 1.0));
        // Reaching the end after a recovery is the normal end, no short path.
        QVERIFY(!log.sink->contains(QStringLiteral("Path is to short"), qel::log::Warning));
        checkNothingHeld();
    }

    // A candidate at poses the run tested before is answered from that test, one the
    // handler's contact hint finds blocked is answered "blocked" without a pass, and so is
    // one where the faces of the last blocked decision still prove it: the accepted
    // positions and poses are exactly those of a run that makes every pass, with fewer
    // passes; and a time step is made only for the tests that keep one.
    void reusedTestsAcceptTheSamePositions_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("wallAt");
        QTest::addColumn<double>("wallTurn");
        QTest::addColumn<bool>("repeats"); // whether the run meets poses it tested before (never more passes)
        // The octree handler keeps widened traversals, near which it proves answers.
        QTest::addColumn<QString>("handler");
        for (const QString &handler : {QStringLiteral("kdtree threaded pool list global"),
                                      QStringLiteral("octree kdtree threaded pool list global")}) {
            const QByteArray h = handler.startsWith(QLatin1String("octree")) ? " / octree" : " / kd-tree";
            QTest::newRow("head-on" + h) << "starttrajectory(moved,0.1,[0,0,0,3,0,0])" << 1.5551234 << 0.0 << false
                                         << handler;
            QTest::newRow("45 degrees" + h) << "starttrajectory(moved,0.1,[0,0,0,3,0,0])" << 2.0 << -M_PI / 4 << false
                                            << handler;
            QTest::newRow("coarse steps" + h) << "starttrajectory(moved,0.35,[0,0,0,3,0.2,0])" << 1.55 << -M_PI / 6
                                              << true << handler;
        }
    }
    void reusedTestsAcceptTheSamePositions()
    {
        QFETCH(QString, line);
        QFETCH(double, wallAt);
        QFETCH(double, wallTurn);
        QFETCH(bool, repeats);
        QFETCH(QString, handler);
        using qel::commands::trajectory::StartTrajectory;
        QVERIFY(qel::collision::CollisionTypes::getInstance()->chooseHandler(handler));
        struct Restore
        {
            ~Restore()
            {
                qel::collision::CollisionTypes::getInstance()->chooseHandler(
                    QStringLiteral("kdtree threaded pool list global"));
            }
        } restore;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        ElementHandle wall = addModel(QStringLiteral("wall"), turnedAboutZ(slab(wallAt), wallTurn, 2.1, 0.5));
        qel::collision::CollisionHandler *chosen = qel::collision::CollisionTypes::getInstance()->getChoosenHandler();
        long passes = 0;
        long hints = 0;
        QMetaObject::Connection counting = QObject::connect(
            chosen, &qel::collision::CollisionHandler::textUpdate, [&passes, &hints, chosen](const QString &text) {
                if (text != QStringLiteral("starting kdtree calculation"))
                    return;
                if (chosen->getMethod() == qel::collision::CollisionHandler::ContactHint)
                    ++hints;
                else
                    ++passes;
            });
        struct Outcome
        {
            qel::trajectory::PointList points;
            qel::trajectory::MatrixMapList poses;
            long passes = 0;
            long hints = 0;
        } outcome[5];
        // Every test a pass; reusing tested poses; reusing and asking the hint first;
        // reusing and checking the last blocked decision's faces first; that and the
        // handler's proofs near its kept traversal.
        enum Way { EveryPass, Reused, Hinted, Witnessed, Proven, Ways };
        const bool reusing = StartTrajectory::reusesTestedPoses();
        const bool hinting = StartTrajectory::quickBlockedTests();
        const bool witnessing = StartTrajectory::witnessedBlockedTests();
        const bool proving = StartTrajectory::provenTests();
        for (int way = 0; way < Ways; ++way) {
            StartTrajectory::setReuseOfTestedPoses(way != EveryPass);
            StartTrajectory::setQuickBlockedTests(way == Hinted);
            StartTrajectory::setWitnessedBlockedTests(way >= Witnessed);
            StartTrajectory::setProvenTests(way == Proven);
            PublishedPoses published;
            moved->setTransformMatrix(Matrix::identity());
            passes = 0;
            hints = 0;
            QVERIFY(run(line));
            outcome[way] = {published.points, published.poses, passes, hints};
            checkResultFollowsTimeSteps(moved, published);
            QCOMPARE(firstInterpenetratingStep(published.poses, {{moved, wall}}), -1);
        }
        StartTrajectory::setReuseOfTestedPoses(reusing);
        StartTrajectory::setQuickBlockedTests(hinting);
        StartTrajectory::setWitnessedBlockedTests(witnessing);
        StartTrajectory::setProvenTests(proving);
        QObject::disconnect(counting);
        QVERIFY(outcome[EveryPass].points.size() > 2);
        for (int way = Reused; way < Ways; ++way) {
            QVERIFY(outcome[way].points == outcome[EveryPass].points);
            QVERIFY(outcome[way].poses == outcome[EveryPass].poses);
        }
        QCOMPARE(outcome[EveryPass].hints + outcome[Reused].hints + outcome[Witnessed].hints + outcome[Proven].hints,
                 0L);
        const QString counts = QStringLiteral("%6 passes with the proofs, %1 with the witness alone; %2 passes and %3 "
                                              "hints with the hint; %4 with reuse only, %5 without reuse")
                                   .arg(outcome[Witnessed].passes)
                                   .arg(outcome[Hinted].passes)
                                   .arg(outcome[Hinted].hints)
                                   .arg(outcome[Reused].passes)
                                   .arg(outcome[EveryPass].passes)
                                   .arg(outcome[Proven].passes);
        QVERIFY2(repeats ? outcome[Reused].passes < outcome[EveryPass].passes
                         : outcome[Reused].passes <= outcome[EveryPass].passes,
                 qPrintable(counts));
        // Every row meets the wall: some blocked test is answered by the hint alone, and
        // some by the faces of an earlier blocked decision.
        QVERIFY2(outcome[Hinted].passes < outcome[Reused].passes, qPrintable(counts));
        QVERIFY2(outcome[Witnessed].passes < outcome[Reused].passes, qPrintable(counts));
        // The approximation's finer candidates lie within the octree handler's kept
        // traversal; the plain kd-tree handler keeps none and proves nothing.
        if (handler.startsWith(QLatin1String("octree")))
            QVERIFY2(outcome[Proven].passes < outcome[Witnessed].passes, qPrintable(counts));
        else
            QVERIFY2(outcome[Proven].passes == outcome[Witnessed].passes, qPrintable(counts));
        checkNothingHeld();
    }

    void aStartInContactPublishesNoStep()
    {
        testsupport::CapturedLog log;
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        addModel(QStringLiteral("wall"), slab(1.5));
        QVERIFY(run(QStringLiteral("starttrajectory(moved,0.1,[0.6,0,0,3,0,0])")));
        QVERIFY(log.sink->contains(QStringLiteral("start position is in collision - aborting."), qel::log::Information));
        // The reason reaches the user beside the count of 0 accepted steps.
        QVERIFY(consoleHas(QStringLiteral("start position is in collision - aborting. All faces with pre-configured "
                                          "collision distance are shown to correct the error.")));
        QVERIFY(consoleHas(QStringLiteral("Trajectory of moved: 0 accepted steps")));
        QCOMPARE(published.published, 1);
        QVERIFY(published.points.empty());
        // The contact stays to be looked at.
        QCOMPARE(timeSteps(moved), size_t(1));
        QVERIFY(moved->getTransformMatrix()->isIdentity());
        checkNothingHeld();
    }

    void aGroupMemberGivesWayByProperMotion()
    {
        PublishedPoses published;
        ElementHandle a, b, wall;
        groupFacingAWall(a, b, wall, 4.0);
        QVERIFY(run(QStringLiteral("starttrajectory(wall,0.1,[2.05,0,0,0.55,0,0])")));
        checkResultFollowsTimeSteps(wall, published);
        QCOMPARE(firstInterpenetratingStep(published.poses, {{wall, a}, {wall, b}}), -1);
        const qel::trajectory::TrajectoryInfo *info = TrajectoryHandler::getInstance()->getTrajectoryInfo();
        QVERIFY(!info->areDeltasZero());
        const qel::trajectory::ProperMotionFlags &flags = *info->getIsProperMotion();
        QVERIFY(std::find(flags.begin(), flags.end(), true) != flags.end());
        // The wall came on past where a's edge stood.
        QVERIFY(published.points.back()[0] < 1.0);
        checkNothingHeld();
    }

    void recoveriesThatCannotGoAnywhereEndAtOnce()
    {
        // Regression: break free with steps of 0 degrees or less, and a move out along no
        // direction or with no free point on its line, went on until the run was aborted.
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        ElementHandle wall = addModel(QStringLiteral("wall"), slab(-1.0, 3.0));
        Probe probe;
        Probe::Run run;
        run.element = moved;
        run.groups = Handler::getInstance()->getCollisionGroups();
        run.handler = qel::collision::CollisionTypes::getInstance()->getChoosenHandler();
        bindEach({moved, wall}, run.partMap, run.groupMap);
        run.lambda = 0.1;
        run.moveOutLimit = 1.5;
        const size_t steps = timeSteps(moved);
        qel::math::Vector<float, 3> axis(0.0f, 0.0f, 1.0f);
        double angle = 0.0;
        Vector4 start(0, 0, 0, 1), centre(1, 0, 0, 1), free;
        probe.m_BreakFree = true;
        probe.m_DegreeMax = 350;
        for (int degrees : {0, -5}) {
            probe.m_DegreeSteps = degrees;
            QVERIFY(!probe.tryBreakFree(run, axis, angle, start, centre, free));
        }
        Vector4 nowhere(0, 0, 0, 0), along(0, 1, 0, 0);
        QVERIFY(!probe.outApproximation(run, 0.1, start, nowhere, free));
        // The only candidate within the limit (1.1 along y) crosses the slab's face.
        QVERIFY(!probe.outApproximation(run, 0.1, start, along, free));
        // Each test of the move out was dropped again.
        QCOMPARE(timeSteps(moved), steps);
        QVERIFY(run.result.empty());
    }

    void anExceptionEndsTheRunThroughTheTearDown()
    {
        testsupport::CapturedLog log;
        PublishedPoses published;
        // A group flattened to nothing: its poses cannot be computed (a singular matrix).
        auto *group = new qel::scene::trajectory::SceneTrajectoryGroup();
        theScene()->addElement(group);
        group->setName(QStringLiteral("flat"));
        ElementHandle member = addModel(QStringLiteral("member"), cube(2));
        group->addChild(member.get(), true);
        addModel(QStringLiteral("other"), cube(2, 1.0, 5.0));
        Matrix flat = Matrix::identity();
        flat(0, 0) = flat(1, 1) = flat(2, 2) = 0.0;
        group->setTransformMatrix(flat);
        QVERIFY(run(QStringLiteral("starttrajectory(flat,0.5,[0,0,0,2,0,0])")));
        QVERIFY(log.sink->contains(QStringLiteral("singular matrix"), qel::log::Error));
        // The run published what it had (nothing) and released everything.
        QCOMPARE(published.published, 1);
        QVERIFY(published.points.empty());
        QCOMPARE(timeSteps(member), size_t(0));
        checkNothingHeld();
        // A second run starts at once.
        QVERIFY(run(QStringLiteral("starttrajectory(other,0.5,[5,0,0,6,0,0])")));
        QCOMPARE(published.published, 2);
        QCOMPARE(published.points.size(), size_t(3));
    }

    void aMemberThatGaveWayComesBackOnceTheWallHasPassed()
    {
        PublishedPoses published;
        ElementHandle a, b, wall;
        groupFacingAWall(a, b, wall, 6.0);
        const Matrix home = a->getCompleteTransformMatrix();
        // The wall comes on into a, which gives way, and then leaves sideways.
        QVERIFY(run(QStringLiteral("starttrajectory(wall,0.1,[2.05,0,0,0.95,0,0,0.95,4,0])")));
        checkResultFollowsTimeSteps(wall, published);
        QCOMPARE(firstInterpenetratingStep(published.poses, {{wall, a}, {wall, b}}), -1);
        const qel::trajectory::TrajectoryInfo *info = TrajectoryHandler::getInstance()->getTrajectoryInfo();
        const qel::trajectory::ProperMotionFlags &flags = *info->getIsProperMotion();
        // Displaced for a while, then home again: the interval closed before the end.
        QVERIFY(std::find(flags.begin(), flags.end(), true) != flags.end());
        QVERIFY(!flags.back());
        QVERIFY(info->areDeltasZero());
        QVERIFY((a->getCompleteTransformMatrix().getColumn(3) - home.getColumn(3)).length() < 1e-9);
        checkNothingHeld();
    }

    void refusedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("points not in triples") << "starttrajectory(moved,0.1,[0,0,0,1,0])"
                                               << "You have to enter [x,y,z,x,y,z...]";
        QTest::newRow("lambda 0") << "starttrajectory(moved,0,[0,0,0,1,0,0])" << "Lambda must be greater than zero.";
        QTest::newRow("one point") << "starttrajectory(moved,0.1,[0,0,0])" << "path to short - return";
        QTest::newRow("no such element") << "starttrajectory(nobody,0.1,[0,0,0,1,0,0])"
                                         << "Selected scene element does not exists.";
        // The way is built whole first: ten million points would take a gigabyte, and a
        // coordinate of 1e12 as many steps as that.
        QTest::newRow("ten million steps") << "starttrajectory(moved,1e-7,[0,0,0,1,0,0])"
                                           << "The path needs more than 1000000 steps of lambda 1e-07";
        QTest::newRow("a far coordinate") << "starttrajectory(moved,0.1,[0,0,0,1e12,0,0])"
                                          << "The path needs more than 1000000 steps of lambda 0.1";
        // Regression: a number below 1 moved the element to a singular matrix.
        QTest::newRow("number 0") << "starttrajectory(moved,0.1,[0,0,0,1,0,0],0)" << "Parameter failure";
    }
    void refusedLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        testsupport::CapturedLog log;
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("other"), cube(2, 1.0, 5.0));
        run(line);
        QVERIFY2(log.sink->contains(message), qPrintable(line));
        QCOMPARE(published.published, 0);
        QVERIFY(moved->getTransformMatrix()->isIdentity());
        checkNothingHeld();
    }

    void theScenesPathIsUsedWithoutPoints()
    {
        testsupport::CapturedLog log;
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 20.0));
        auto *path = new qel::scene::trajectory::ScenePath(QStringLiteral("ScenePath"));
        theScene()->addElement(path);
        for (double x : {1.0, 3.0}) {
            auto *point = new qel::scene::trajectory::ScenePathPoint(QStringLiteral("ScenePathPoint"));
            theScene()->addElement(point);
            point->setTransformMatrix(translation(x, 0.0, 0.0));
            path->addChild(point, true);
        }
        // Only models and groups move.
        QVERIFY(run(QStringLiteral("starttrajectory(ScenePath,1)")));
        QVERIFY(log.sink->contains(QStringLiteral("Scene element is not a model"), qel::log::Warning));
        // The controller builds the line from the path and runs it in a command thread.
        QVERIFY(run(QStringLiteral("starttrajectory(moved,1)")));
        QTRY_VERIFY_WITH_TIMEOUT(published.published == 1, 30000);
        QTRY_VERIFY(!TrajectoryHandler::getInstance()->isTrajectoryCalculationInProgress());
        const qel::trajectory::PointList expected{{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}};
        QCOMPARE(published.points, expected);
    }

    // Every check of the command runs before the path's start moves the element and takes
    // a savepoint, whether the script line or the path window starts it; the line fails
    // with the command's reason named once.
    void aRefusedPathStartChangesNothing_data()
    {
        QTest::addColumn<bool>("fromWindow");
        QTest::addColumn<bool>("secondModel");
        QTest::addColumn<double>("lambda");
        QTest::addColumn<double>("firstX");
        QTest::addColumn<QString>("reason");
        for (const bool window : {false, true}) {
            const QByteArray from = window ? " / path window" : " / script line";
            QTest::newRow("one model" + from) << window << false << 0.5 << 0.0
                                              << "trajectory is not possible, because more than one model is needed!";
            QTest::newRow("the step cap" + from) << window << true << 1e-7 << 0.0
                                                 << "The path needs more than 1000000 steps of lambda 1e-07 - choose a larger lambda";
            QTest::newRow("a far first point" + from) << window << true << 0.5 << 1e308
                                                      << "The path needs more than 1000000 steps of lambda 0.5 - choose a larger lambda";
        }
    }
    void aRefusedPathStartChangesNothing()
    {
        QFETCH(bool, fromWindow);
        QFETCH(bool, secondModel);
        QFETCH(double, lambda);
        QFETCH(double, firstX);
        QFETCH(QString, reason);
        testsupport::CapturedLog log;
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        if (secondModel)
            addModel(QStringLiteral("far"), cube(2, 1.0, 20.0));
        addScenePath({{firstX, 0.0, 100.0}, {0.0, 0.0, 110.0}});
        qel::history::HistoryHandler *history = qel::history::HistoryHandler::getInstance();
        const size_t savepoints = history->getSavepoints().size();
        if (fromWindow) {
            TrajectoryHandler::getInstance()->startTrajectory(moved.get(), lambda);
            QVERIFY(log.sink->contains(reason, qel::log::Warning));
        } else {
            QCOMPARE(testsupport::runScriptLine(QStringLiteral("starttrajectory(moved,%1)").arg(lambda)), reason);
        }
        QCoreApplication::processEvents();
        QVERIFY(moved->getTransformMatrix()->isIdentity());
        QCOMPARE(history->getSavepoints().size(), savepoints);
        QCOMPARE(published.published, 0);
        checkNothingHeld();
    }

    // A member moves with its group only; the direct form says so as the path form does.
    void aGroupMemberIsRefusedByItsGroupsName()
    {
        testsupport::CapturedLog log;
        PublishedPoses published;
        auto *group = new qel::scene::trajectory::SceneTrajectoryGroup();
        theScene()->addElement(group);
        group->setName(QStringLiteral("jaws"));
        ElementHandle member = addModel(QStringLiteral("member"), cube(2));
        group->addChild(member.get(), true);
        addModel(QStringLiteral("other"), cube(2, 1.0, 5.0));
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("starttrajectory(member,0.1,[0,0,0,1,0,0])")),
                 QStringLiteral("The selected element is part of trajectory group 'jaws' - abort!"));
        QVERIFY(member->getTransformMatrix()->isIdentity());
        QCOMPARE(published.published, 0);
        checkNothingHeld();
    }

    void aPredefinedNumberPlacesTheElementFirst()
    {
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 20.0));
        QVERIFY(run(QStringLiteral("starttrajectory(moved,1,[0,0,0,4,0,0],2)")));
        // Two points of the way were taken without a test; the run steps from the third.
        const qel::trajectory::PointList expected{{2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}};
        QCOMPARE(published.points, expected);
        checkResultFollowsTimeSteps(moved, published);
    }

    void anAbortReleasesEverythingAndASecondRunStarts()
    {
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 0.0))->setTransformMatrix(translation(0.0, 5.0, 0.0));
        auto *command = new qel::commands::trajectory::StartTrajectory();
        command->selectParameterSetByIndex(0);
        qel::main::ParameterSet *set = command->getSelectedParameterSet();
        QVERIFY(set->getParameter(0)->castString(QStringLiteral("moved")));
        QVERIFY(set->getParameter(1)->castString(QStringLiteral("0.01")));
        QVERIFY(set->getParameter(2)->castString(QStringLiteral("[0,0,0,100,0,0]")));
        qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
        QVERIFY(qel::main::CommandProcessor::getInstance()->processCommand(command, qel::main::Command::InCommandThread));
        QTRY_VERIFY_WITH_TIMEOUT(timeSteps(moved) > 3, 30000);
        // Regression: a second run at the same time interleaved its time steps with the first's.
        {
            testsupport::CapturedLog log;
            run(QStringLiteral("starttrajectory(far,1,[0,5,0,0,9,0])"));
            QVERIFY(log.sink->contains(QStringLiteral("a trajectory is already being calculated"), qel::log::Warning));
            QCOMPARE(published.published, 0);
        }
        command->abort();
        QTRY_VERIFY_WITH_TIMEOUT(published.published == 1 && future->hasEnded(), 30000);
        // The steps taken before the abort are the result; nothing stays locked or disabled.
        QVERIFY(!published.points.empty());
        QVERIFY(published.points.size() < 10000);
        QCOMPARE(timeSteps(moved), published.points.size());
        checkNothingHeld();
        QVERIFY(!qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("activatecollision")) ||
                !qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("activatecollision"))->isDisabled());
        QVERIFY(run(QStringLiteral("starttrajectory(moved,3,[0,0,0,6,0,0])")));
        QCOMPARE(published.published, 2);
        QCOMPARE(published.points.size(), size_t(3));
    }

    void aRunIsRefusedWhileASearchHoldsTheCollisionTools()
    {
        PublishedPoses published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 20.0));
        // A search (or a peer's job) holds the tools: the run would delete and write its steps.
        qel::collision::Handler *tools = qel::collision::Handler::getInstance();
        QVERIFY(tools->claimRun());
        const QString refused = testsupport::runScriptLine(QStringLiteral("starttrajectory(moved,1,[0,0,0,4,0,0])"));
        tools->releaseRun();
        QVERIFY2(refused.contains(qel::collision::Handler::runClaimedText()), qPrintable(refused));
        QCOMPARE(published.published, 0);
        checkNothingHeld();
        // Once the search has ended, a run starts.
        QVERIFY(run(QStringLiteral("starttrajectory(moved,1,[0,0,0,4,0,0])")));
        QCOMPARE(published.published, 1);
    }
};

QTEST_MAIN(TestStartTrajectory)
#include "tst_starttrajectory.moc"
