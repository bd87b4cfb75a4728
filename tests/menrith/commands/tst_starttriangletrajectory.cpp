// "starttriangletrajectory" from its script line on the global scene, with the real collision
// stack under a one-thread pool: a free path that moves and turns, the joint limits (a step
// outside them is never taken), a cube against a slab head-on and at 45°, proper motion of a
// group member, the recovery's pieces on a run of their own, refused lines, number mode, an
// abort, the controller's line from the scene's triangle path, and a project round trip.

#include "TrajectoryRunSupport.h"
#include "CapturedLog.h"
#include "harrowby/ProjectTestSupport.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/modules/ModuleManager.h"
#include "marrable/HistoryHandler.h"
#include "menrith/commands/StartTrajectory.h"
#include "menrith/commands/StartTriangleTrajectory.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/geometry/TriangleInterpolation.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"

#include <QTemporaryDir>

using namespace trajectoryrun;
using qel::trajectory::JointAxisTriangle;
using qel::trajectory::TrajectoryHandler;

/// The three points of a key triangle.
using KeyTriangle = std::array<qel::math::Vector<double, 4>, 3>;
Q_DECLARE_METATYPE(KeyTriangle)

namespace {

using Triangle = KeyTriangle;

const Vector4 Centre(0.5, 0.5, 0.5, 1.0);

/// The joint-axis triangle the paths below move: its axis runs along y through the centre
/// of the unit cube, its apex lies 1.5 out along x; its normal is +z.
Triangle reference()
{
    return {Vector4(0.5, -1.0, 0.5, 1.0), Vector4(0.5, 2.0, 0.5, 1.0), Vector4(2.0, 0.5, 0.5, 1.0)};
}

Triangle placed(const Matrix &m, const Triangle &t = reference())
{
    return {m * t[0], m * t[1], m * t[2]};
}

/// The reference with its apex swung about the joint axis by phi towards +z (above its plane).
Triangle swung(double phi)
{
    Triangle t = reference();
    t[2] = Centre + Vector4(1.5 * std::cos(phi), 0.0, 1.5 * std::sin(phi), 0.0);
    return t;
}

/// The turn about the vertical line through point p.
Matrix turnAboutVerticalThrough(const Vector4 &p, double angle)
{
    return translation(p[0], p[1], p[2]) * rotationZ(angle) * translation(-p[0], -p[1], -p[2]);
}

QString number(double v)
{
    return QString::number(v, 'g', 17);
}

QString line(const QString &name, double lambda, const std::vector<Triangle> &keys, double radiusOne = 0,
             double radiusTwo = 0, double apexFrom = 0, double apexTo = 0, int predefined = 0)
{
    QStringList coordinates;
    for (const Triangle &t : keys)
        for (const Vector4 &p : t)
            coordinates << number(p[0]) << number(p[1]) << number(p[2]);
    QString text = QStringLiteral("starttriangletrajectory(%1,%2,[%3],%4,%5,%6,%7")
                       .arg(name, number(lambda), coordinates.join(QLatin1Char(',')), number(radiusOne),
                            number(radiusTwo), number(apexFrom), number(apexTo));
    if (predefined != 0)
        text += QLatin1Char(',') + QString::number(predefined);
    return text + QLatin1Char(')');
}

Vector4 column(const qel::trajectory::TriangleMatrix &t, int j)
{
    return t.getColumn(j);
}

Vector4 centroidOf(const qel::trajectory::TriangleMatrix &t)
{
    return (column(t, 0) + column(t, 1) + column(t, 2)) / 3.0;
}

/// The run's result as published, as the controller keeps it and as the collision time
/// steps hold it: one of each per accepted step.
void checkResultFollowsTimeSteps(const ElementHandle &m, const PublishedTriangles &published)
{
    QCOMPARE(published.published, 1);
    QCOMPARE(published.poses.size(), published.triangles.size());
    QCOMPARE(published.flags.size(), published.triangles.size());
    QCOMPARE(timeSteps(m), published.triangles.size());
    QCOMPARE(TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo()->getTriangles()->size(),
             published.triangles.size());
}

/// Every published pose of moved carries the model rigidly with its step triangle: the pose
/// relative to the start maps the first key onto the step's triangle (up to the single
/// precision of the interpolation's turn angles).
void checkPosesFollowTriangles(const ElementHandle &moved, const Matrix &startPose, const Triangle &firstKey,
                               const PublishedTriangles &published)
{
    const Matrix back = startPose.getInverse();
    for (size_t i = 0; i < published.triangles.size(); ++i) {
        const Matrix relative = published.poses[i].at(moved) * back;
        for (int j = 0; j < 3; ++j)
            QVERIFY2((relative * firstKey[j] - column(published.triangles[i], j)).length() < 1e-6,
                     qPrintable(QStringLiteral("step %1 point %2").arg(i).arg(j)));
    }
}

/// The recovery's pieces on a run of one's own.
class Probe : public qel::commands::trajectory::StartTriangleTrajectory
{
public:
    using StartTriangleTrajectory::getTriangleAtPoint;
    using StartTriangleTrajectory::m_BreakFree;
    using StartTriangleTrajectory::m_DegreeMax;
    using StartTriangleTrajectory::m_DegreeSteps;
    using StartTriangleTrajectory::m_StartMatrix;
    using StartTriangleTrajectory::mp_Constraints;
    using StartTriangleTrajectory::outApproximation;
    using StartTriangleTrajectory::Run;
    using StartTriangleTrajectory::tryBreakFree;
};

using TrianglePointer = qel::util::VyrPointer<JointAxisTriangle>;

TrianglePointer triangle(const Triangle &t)
{
    return TrianglePointer(new JointAxisTriangle(t[0], t[1], t[2]));
}

/// A unit cube cut through by a slab's face at x = 0.5: every pose within a short move of
/// where it stands is blocked. The probe's run holds one accepted step at the reference.
struct BlockedProbe
{
    BlockedProbe()
    {
        moved = addModel(QStringLiteral("moved"), cube(2));
        wall = addModel(QStringLiteral("wall"), slab(0.5, 3.0));
        probe.m_StartMatrix = Matrix::identity();
        run.element = moved;
        run.groups = Handler::getInstance()->getCollisionGroups();
        run.handler = qel::collision::CollisionTypes::getInstance()->getChoosenHandler();
        bindEach({moved, wall}, run.partMap, run.groupMap);
        run.lambda = 0.1;
        run.moveOutLimit = 5.0;
        run.results.emplace_back(Matrix::identity(), triangle(reference()));
    }
    Probe probe;
    Probe::Run run;
    ElementHandle moved, wall;
};

} // namespace

class TestStartTriangleTrajectory : public QObject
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
        theScene()->setMeasuring(1.0);
    }
    void cleanup() { theScene()->cleanScene(); }
    void cleanupTestCase() { stopControllers(); }

    void aFreePathMovesAndTurnsTheModelWithItsTriangles()
    {
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 0.0))->setTransformMatrix(translation(0.0, 9.0, 0.0));
        const Matrix start = moved->getCompleteTransformMatrix();
        // Along x by 3 while turning by 30° about the vertical line through the axis centre.
        const Matrix end = translation(3.0, 0.0, 0.0) * turnAboutVerticalThrough(Centre, M_PI / 6);
        const Triangle a = reference(), b = placed(end);
        QVERIFY(run(line(QStringLiteral("moved"), 0.5, {a, b})));
        checkResultFollowsTimeSteps(moved, published);
        checkPosesFollowTriangles(moved, start, a, published);
        // n steps, n from the straight travel of axis centre and apex, the first the start
        // itself; the axis centre goes straight, lambda at most per step.
        const double travel = std::max((b[2] - a[2]).length(), ((b[0] + b[1]) * 0.5 - (a[0] + a[1]) * 0.5).length());
        QCOMPARE(published.triangles.size(), size_t(std::ceil(travel / 0.5)) + 1);
        for (size_t i = 1; i < published.triangles.size(); ++i) {
            const auto &p = published.triangles[i - 1], &q = published.triangles[i];
            QVERIFY(((column(q, 0) + column(q, 1)) * 0.5 - (column(p, 0) + column(p, 1)) * 0.5).length() <= 0.5 + 1e-6);
        }
        for (int j = 0; j < 3; ++j)
            QVERIFY((column(published.triangles.back(), j) - b[j]).length() < 1e-9);
        QVERIFY((moved->getCompleteTransformMatrix().getColumn(3) - (end * start).getColumn(3)).length() < 1e-6);
        QVERIFY(std::none_of(published.flags.begin(), published.flags.end(), [](bool f) { return f; }));
        checkNothingHeld();
    }

    // A key distance of n lambda is n steps, also where the user's unit makes it come out
    // a hair above n lambda in the scene.
    void aDistanceOfNLambdaIsNSteps_data()
    {
        QTest::addColumn<double>("measuring");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("lambda");
        QTest::addColumn<int>("steps");
        QTest::newRow("0.3 at 0.1, measuring 2") << 2.0 << 0.3 << 0.1 << 3;
        QTest::newRow("0.5 at 0.1, measuring 1.7") << 1.7 << 0.5 << 0.1 << 5;
        QTest::newRow("0.7 at 0.1, measuring 0.7") << 0.7 << 0.7 << 0.1 << 7;
        QTest::newRow("0.6 at 0.2, measuring 2.54") << 2.54 << 0.6 << 0.2 << 3;
        QTest::newRow("1.1 at 0.1, measuring 25.4") << 25.4 << 1.1 << 0.1 << 11;
    }
    void aDistanceOfNLambdaIsNSteps()
    {
        QFETCH(double, measuring);
        QFETCH(double, distance);
        QFETCH(double, lambda);
        QFETCH(int, steps);
        PublishedTriangles published;
        theScene()->setMeasuring(measuring);
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 0.0))->setTransformMatrix(translation(0.0, 9.0, 0.0));
        QVERIFY(run(line(QStringLiteral("moved"), lambda, {reference(), placed(translation(distance, 0.0, 0.0))})));
        checkResultFollowsTimeSteps(moved, published);
        // The start and one triangle a step, evenly lambda apart.
        QCOMPARE(int(published.triangles.size()), steps + 1);
        const double scene = lambda / measuring;
        for (size_t i = 1; i < published.triangles.size(); ++i) {
            const double step = (column(published.triangles[i], 2) - column(published.triangles[i - 1], 2)).length();
            QVERIFY2(std::abs(step - scene) < 1e-9, qPrintable(QString::number(step / scene, 'g', 12)));
        }
        checkNothingHeld();
    }

    void aStepOutsideTheJointLimitsIsNeverTaken_data()
    {
        QTest::addColumn<QVector<Triangle>>("keys");
        QTest::addColumn<QVector<double>>("limits");  // radius one, radius two, apex from, apex to
        QTest::addColumn<double>("measuring");
        QTest::addColumn<int>("measured");           // 0: point 1, 1: point 2, 2: apex above, 3: apex below
        QTest::addColumn<double>("limit");           // in scene units or radians
        QTest::addColumn<bool>("stops");
        const Triangle r = reference();
        // Point 1 swings about the vertical through point 2, and the other way round.
        QTest::newRow("radius one") << QVector<Triangle>{r, placed(turnAboutVerticalThrough(r[1], 0.7))}
                                    << QVector<double>{1.0, 0.0, 0.0, 0.0} << 1.0 << 0 << 1.0 << true;
        QTest::newRow("radius two") << QVector<Triangle>{r, placed(turnAboutVerticalThrough(r[0], -0.7))}
                                    << QVector<double>{0.0, 1.0, 0.0, 0.0} << 1.0 << 1 << 1.0 << true;
        QTest::newRow("apex above") << QVector<Triangle>{r, swung(1.0)} << QVector<double>{0.0, 0.0, 0.5, 0.0} << 1.0
                                    << 2 << 0.5 << true;
        QTest::newRow("apex below") << QVector<Triangle>{r, swung(-1.0)} << QVector<double>{0.0, 0.0, 0.0, 0.5}
                                    << 1.0 << 3 << 0.5 << true;
        // A limit on the other side does not hold the swing back.
        QTest::newRow("apex below, limit above only") << QVector<Triangle>{r, swung(-1.0)}
                                                      << QVector<double>{0.0, 0.0, 0.5, 0.0} << 1.0 << 3 << 1.0
                                                      << false;
        // Regression: the radii were taken in scene units while the points (and the triangle
        // elements) are in the user's: with a measuring factor of 2 a radius of 2.5 is 1.25
        // in the scene, and a path of 4 (2 in the scene) must stop.
        QTest::newRow("radius in the user's unit") << QVector<Triangle>{r, placed(translation(0.0, 0.0, 4.0))}
                                                   << QVector<double>{2.5, 0.0, 0.0, 0.0} << 2.0 << 0 << 1.25 << true;
    }
    void aStepOutsideTheJointLimitsIsNeverTaken()
    {
        QFETCH(QVector<Triangle>, keys);
        QFETCH(QVector<double>, limits);
        QFETCH(double, measuring);
        QFETCH(int, measured);
        QFETCH(double, limit);
        QFETCH(bool, stops);
        testsupport::CapturedLog log;
        PublishedTriangles published;
        theScene()->setMeasuring(measuring);
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 0.0))->setTransformMatrix(translation(0.0, 9.0, 0.0));
        // The keys are in the user's unit: the scene's first key is the reference scaled.
        QVERIFY(run(line(QStringLiteral("moved"), 0.05, std::vector<Triangle>(keys.begin(), keys.end()), limits[0], limits[1], limits[2], limits[3])));
        checkResultFollowsTimeSteps(moved, published);
        QVERIFY(published.triangles.size() > 2);
        const double f = 1.0 / measuring;
        const Triangle first{reference()[0] * f, reference()[1] * f, reference()[2] * f};
        double largest = 0.0;
        for (const auto &t : published.triangles) {
            double value = 0.0;
            if (measured < 2) {
                value = (column(t, measured) - Vector4(first[measured][0], first[measured][1], first[measured][2], 1.0)).length();
            } else {
                const Vector4 apex = column(t, 2) - (column(t, 0) + column(t, 1)) * 0.5;
                value = std::atan2(measured == 2 ? apex[2] : -apex[2], apex[0]);
            }
            largest = std::max(largest, value);
            QVERIFY2(value <= limit + 1e-6, qPrintable(QString::number(value, 'g', 12)));
        }
        QCOMPARE(log.sink->contains(QStringLiteral("constraint failed"), qel::log::Warning), stops);
        if (stops) {
            // Stopped at the last step inside: the next one, a short step further, is outside.
            QVERIFY2(largest > limit - 0.1, qPrintable(QString::number(largest)));
        } else {
            QVERIFY((column(published.triangles.back(), 2) - keys.back()[2] * f).length() < 1e-9);
        }
        checkNothingHeld();
    }

    void headOnTheContactIsApproachedWithoutPassingThrough_data()
    {
        QTest::addColumn<bool>("approximation");
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("within");
        QTest::newRow("approximation to 10^-5") << true << 5 << 1e-5;
        QTest::newRow("approximation to 10^-2") << true << 2 << 1e-2;
        // Without approximation the run ends one free step before the wall.
        QTest::newRow("no approximation") << false << 5 << 0.1;
    }
    void headOnTheContactIsApproachedWithoutPassingThrough()
    {
        QFETCH(bool, approximation);
        QFETCH(int, value);
        QFETCH(double, within);
        setProject("settings/trajectoryapproximation", approximation ? QStringLiteral("1") : QStringLiteral("0"));
        setProject("settings/trajectoryapproxvalue", QString::number(value));
        testsupport::CapturedLog log;
        PublishedTriangles published;
        const double face = 1.5551234;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        ElementHandle wall = addModel(QStringLiteral("wall"), slab(face));
        QVERIFY(run(line(QStringLiteral("moved"), 0.1, {reference(), placed(translation(3.0, 0.0, 0.0))})));
        checkResultFollowsTimeSteps(moved, published);
        // The cube's front (x = 1 + its shift) ends within the approximation before the wall.
        // The reference's centroid starts at x = 1, where the cube's front is.
        const double front = centroidOf(published.triangles.back())[0];
        QVERIFY2(front < face && front > face - within, qPrintable(QString::number(front, 'g', 12)));
        QVERIFY(std::abs((*moved->getTransformMatrix())(0, 3) + 1.0 - front) < 1e-12);
        // Head-on there is nothing to slide along.
        QVERIFY(log.sink->contains(QStringLiteral("deflection not possible - stop"), qel::log::Information));
        QCOMPARE(firstInterpenetratingStep(published.poses, {{moved, wall}}), -1);
        checkNothingHeld();
    }

    void aTurningPathNeverPassesThroughTheWall_data()
    {
        QTest::addColumn<double>("turn");
        QTest::newRow("no turn") << 0.0;
        QTest::newRow("turning by 0.05") << 0.05;
        QTest::newRow("turning by -0.05") << -0.05;
    }
    void aTurningPathNeverPassesThroughTheWall()
    {
        // A hinge far off: the cube swings onto the wall while it comes on, turned a little
        // more at every step; it approaches, slides and may go round the wall's end, but no
        // accepted pose passes through it.
        QFETCH(double, turn);
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        ElementHandle wall = addModel(QStringLiteral("wall"), slab(1.5551234));
        const Matrix end = translation(2.0, 0.0, 0.0) * turnAboutVerticalThrough(Vector4(0.5, -20.0, 0.5, 1.0), turn);
        QVERIFY(run(line(QStringLiteral("moved"), 0.1, {reference(), placed(end)})));
        checkResultFollowsTimeSteps(moved, published);
        checkPosesFollowTriangles(moved, Matrix::identity(), reference(), published);
        QCOMPARE(firstInterpenetratingStep(published.poses, {{moved, wall}}), -1);
        checkNothingHeld();
    }

    void at45DegreesTheCubeSlidesAlongTheWall_data()
    {
        QTest::addColumn<double>("radius");
        QTest::newRow("no limits") << 0.0;
        // The slide takes the axis ends away sideways: the run stops at the limit.
        QTest::newRow("radii of 1.2") << 1.2;
    }
    void at45DegreesTheCubeSlidesAlongTheWall()
    {
        QFETCH(double, radius);
        testsupport::CapturedLog log;
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        ElementHandle wall = addModel(QStringLiteral("wall"), slab(2.0));
        wall->setTransformMatrix(translation(2.1, 0.5, 0.0) * rotationZ(-M_PI / 4) * translation(-2.1, -0.5, 0.0));
        const Matrix start = moved->getCompleteTransformMatrix();
        QVERIFY(run(line(QStringLiteral("moved"), 0.1, {reference(), placed(translation(3.0, 0.0, 0.0))}, radius, radius)));
        checkResultFollowsTimeSteps(moved, published);
        checkPosesFollowTriangles(moved, start, reference(), published);
        QCOMPARE(firstInterpenetratingStep(published.poses, {{moved, wall}}), -1);
        // Every step, the recovery's too, goes on from where the element stands: none is
        // longer than lambda (the slide once jumped to and from the deflected point).
        for (size_t i = 1; i < published.triangles.size(); ++i) {
            const Vector4 step = centroidOf(published.triangles[i]) - centroidOf(published.triangles[i - 1]);
            QVERIFY2(step.length() <= 0.1 + 1e-9, qPrintable(QStringLiteral("step %1: %2").arg(i).arg(step.length())));
        }
        // It went along the wall: up the slope (+y) while still coming on (+x).
        double highest = 0.0;
        for (const auto &t : published.triangles)
            highest = std::max(highest, centroidOf(t)[1] - 0.5);
        if (radius == 0.0) {
            QVERIFY2(highest > 0.3, qPrintable(QString::number(highest)));
            QVERIFY(!log.sink->contains(QStringLiteral("constraint failed")));
        } else {
            QVERIFY2(highest > 0.05, qPrintable(QString::number(highest)));
            QVERIFY(log.sink->contains(QStringLiteral("constraint failed"), qel::log::Warning));
            for (const auto &t : published.triangles)
                for (int j = 0; j < 2; ++j)
                    QVERIFY((column(t, j) - reference()[j]).length() < radius + 1e-6);
        }
        checkNothingHeld();
    }

    void aGroupMemberGivesWayByProperMotion()
    {
        PublishedTriangles published;
        ElementHandle a, b, wall;
        groupFacingAWall(a, b, wall, 4.0);
        wall->setTransformMatrix(translation(2.05, 0.0, 0.0));
        const Triangle key = placed(translation(2.05, 0.0, 0.0));
        QVERIFY(run(line(QStringLiteral("wall"), 0.1, {key, placed(translation(-1.5, 0.0, 0.0), key)})));
        checkResultFollowsTimeSteps(wall, published);
        QCOMPARE(firstInterpenetratingStep(published.poses, {{wall, a}, {wall, b}}), -1);
        const qel::trajectory::AdvancedTrajectoryInfo *info = TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo();
        QVERIFY(!info->areDeltasZero());
        QVERIFY(std::find(published.flags.begin(), published.flags.end(), true) != published.flags.end());
        // The wall came on past where a's edge stood.
        QVERIFY(centroidOf(published.triangles.back())[0] - 1.0 < 1.0);
        checkNothingHeld();
    }

    // The triangle path's tests are answered as the simple path's are: from a test at the
    // same poses, from the faces of the last blocked decision, from the octree handler's
    // proofs near its kept traversal. The accepted triangles, poses and time steps are
    // exactly those of a run that makes every pass, with fewer passes.
    void reusedTestsAcceptTheSameTriangles_data()
    {
        QTest::addColumn<double>("turn");
        QTest::addColumn<double>("wallTurn");
        QTest::addColumn<QString>("handler");
        for (const QString &handler : {QStringLiteral("kdtree threaded pool list global"),
                                      QStringLiteral("octree kdtree threaded pool list global")}) {
            const QByteArray h = handler.startsWith(QLatin1String("octree")) ? " / octree" : " / kd-tree";
            QTest::newRow("head-on" + h) << 0.0 << 0.0 << handler;
            QTest::newRow("turning onto the wall" + h) << 0.05 << 0.0 << handler;
            QTest::newRow("45 degrees" + h) << 0.0 << -M_PI / 4 << handler;
        }
    }
    void reusedTestsAcceptTheSameTriangles()
    {
        QFETCH(double, turn);
        QFETCH(double, wallTurn);
        QFETCH(QString, handler);
        using qel::commands::trajectory::StartTrajectory;
        QVERIFY(qel::collision::CollisionTypes::getInstance()->chooseHandler(handler));
        struct Restore
        {
            bool reusing = StartTrajectory::reusesTestedPoses();
            bool witnessing = StartTrajectory::witnessedBlockedTests();
            bool proving = StartTrajectory::provenTests();
            ~Restore()
            {
                StartTrajectory::setReuseOfTestedPoses(reusing);
                StartTrajectory::setWitnessedBlockedTests(witnessing);
                StartTrajectory::setProvenTests(proving);
                qel::collision::CollisionTypes::getInstance()->chooseHandler(
                    QStringLiteral("kdtree threaded pool list global"));
            }
        } restore;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        ElementHandle wall = addModel(QStringLiteral("wall"), slab(wallTurn == 0.0 ? 1.5551234 : 2.0));
        if (wallTurn != 0.0)
            wall->setTransformMatrix(translation(2.1, 0.5, 0.0) * rotationZ(wallTurn) * translation(-2.1, -0.5, 0.0));
        const Matrix end = translation(2.0, 0.0, 0.0) * turnAboutVerticalThrough(Vector4(0.5, -20.0, 0.5, 1.0), turn);
        const QString text = line(QStringLiteral("moved"), 0.1, {reference(), placed(end)});
        qel::collision::CollisionHandler *chosen = qel::collision::CollisionTypes::getInstance()->getChoosenHandler();
        long passes = 0;
        QMetaObject::Connection counting = QObject::connect(
            chosen, &qel::collision::CollisionHandler::textUpdate, [&passes](const QString &said) {
                if (said == QStringLiteral("starting kdtree calculation"))
                    ++passes;
            });
        struct Outcome
        {
            qel::trajectory::TriangleList triangles;
            qel::trajectory::MatrixMapList poses;
            long passes = 0;
        } outcome[4];
        // Every test a pass; reusing tested poses; that and the last blocked decision's
        // faces; that and the handler's proofs.
        enum Way { EveryPass, Reused, Witnessed, Proven, Ways };
        for (int way = 0; way < Ways; ++way) {
            StartTrajectory::setReuseOfTestedPoses(way != EveryPass);
            StartTrajectory::setWitnessedBlockedTests(way >= Witnessed);
            StartTrajectory::setProvenTests(way == Proven);
            PublishedTriangles published;
            moved->setTransformMatrix(Matrix::identity());
            passes = 0;
            QVERIFY(run(text));
            outcome[way] = {published.triangles, published.poses, passes};
            checkResultFollowsTimeSteps(moved, published);
            QCOMPARE(firstInterpenetratingStep(published.poses, {{moved, wall}}), -1);
            Handler::getInstance()->deleteAllTimesteps();
        }
        QObject::disconnect(counting);
        QVERIFY(outcome[EveryPass].triangles.size() > 2);
        for (int way = Reused; way < Ways; ++way) {
            QVERIFY(outcome[way].triangles == outcome[EveryPass].triangles);
            QVERIFY(outcome[way].poses == outcome[EveryPass].poses);
        }
        const QString counts = QStringLiteral("%1 passes with the proofs, %2 with the witness, %3 with reuse only, "
                                              "%4 without reuse")
                                   .arg(outcome[Proven].passes)
                                   .arg(outcome[Witnessed].passes)
                                   .arg(outcome[Reused].passes)
                                   .arg(outcome[EveryPass].passes);
        QVERIFY2(outcome[Reused].passes <= outcome[EveryPass].passes, qPrintable(counts));
        QVERIFY2(outcome[Witnessed].passes <= outcome[Reused].passes, qPrintable(counts));
        QVERIFY2(outcome[Proven].passes <= outcome[Witnessed].passes, qPrintable(counts));
        // Every row meets the wall and recovers: its candidates are answered without passes.
        QVERIFY2(outcome[Witnessed].passes < outcome[EveryPass].passes, qPrintable(counts));
        if (handler.startsWith(QLatin1String("octree")))
            QVERIFY2(outcome[Proven].passes < outcome[Witnessed].passes, qPrintable(counts));
        checkNothingHeld();
    }

    void aStartInContactPublishesNoStep()
    {
        testsupport::CapturedLog log;
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(4));
        addModel(QStringLiteral("wall"), slab(0.6));
        QVERIFY(run(line(QStringLiteral("moved"), 0.1, {reference(), placed(translation(3.0, 0.0, 0.0))})));
        QVERIFY(log.sink->contains(QStringLiteral("start position is in collision - aborting."), qel::log::Information));
        // The reason reaches the user beside the count of 0 accepted steps.
        const QStringList console = qel::main::Overseer::getInstance()->getOutputConsole()->getLines();
        QVERIFY(console.contains(QStringLiteral("start position is in collision - aborting. All faces with "
                                                "pre-configured collision distance are shown to correct the error.")));
        QVERIFY(console.contains(QStringLiteral("Triangle trajectory of moved: 0 accepted steps")));
        QCOMPARE(published.published, 1);
        QVERIFY(published.triangles.empty());
        // The contact stays to be looked at.
        QCOMPARE(timeSteps(moved), size_t(1));
        QVERIFY(moved->getTransformMatrix()->isIdentity());
        checkNothingHeld();
    }

    void twoEqualKeysAreTooShortAPath()
    {
        testsupport::CapturedLog log;
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 9.0));
        QVERIFY(run(line(QStringLiteral("moved"), 0.1, {reference(), reference()})));
        QVERIFY(log.sink->contains(QStringLiteral("Path is to short - aborting!"), qel::log::Warning));
        QCOMPARE(published.published, 1);
        QVERIFY(published.triangles.empty());
        QCOMPARE(timeSteps(moved), size_t(0));
        checkNothingHeld();
    }

    void refusedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("level");
        const Triangle r = reference();
        const QString path = line(QStringLiteral("moved"), 0.1, {r, placed(translation(1, 0, 0))});
        QTest::newRow("15 coordinates") << "starttriangletrajectory(moved,0.1,[0,0,0,1,0,0,0,1,0,2,0,0,2,1,0],0,0,0,0)"
                                        << "You have to enter at least two triangles" << int(qel::log::Notice);
        QTest::newRow("19 coordinates")
            << "starttriangletrajectory(moved,0.1,[0,0,0,1,0,0,0,1,0,2,0,0,2,1,0,2,0,1,5],0,0,0,0)"
            << "You have to enter [x,y,z,x,y,z...]" << int(qel::log::Notice);
        // Regression: a number of 0 or less left no pose to start at.
        QTest::newRow("number 0") << QString(path).replace(QStringLiteral(",0,0,0,0)"), QStringLiteral(",0,0,0,0,0)"))
                                  << "Parameter failure" << int(qel::log::Notice);
        QTest::newRow("number -2") << QString(path).replace(QStringLiteral(",0,0,0,0)"), QStringLiteral(",0,0,0,0,-2)"))
                                   << "Parameter failure" << int(qel::log::Notice);
        QTest::newRow("lambda 0") << line(QStringLiteral("moved"), 0, {r, placed(translation(1, 0, 0))})
                                  << "Lambda must be greater than zero." << int(qel::log::Warning);
        QTest::newRow("no such element") << line(QStringLiteral("nobody"), 0.1, {r, placed(translation(1, 0, 0))})
                                         << "Scene element selected does not exist" << int(qel::log::Warning);
        // Every stepped triangle is kept: ten million steps would take gigabytes.
        QTest::newRow("ten million steps") << line(QStringLiteral("moved"), 1e-7, {r, placed(translation(1, 0, 0))})
                                           << "The path needs more than 1000000 steps of lambda 1e-07"
                                           << int(qel::log::Warning);
        QTest::newRow("negative radius") << line(QStringLiteral("moved"), 0.1, {r, placed(translation(1, 0, 0))}, -1)
                                         << "The radii and apex angles must not be negative" << int(qel::log::Warning);
        // Keys that are not one rigid triangle would be stepped and then jumped to.
        Triangle stretched = placed(translation(1, 0, 0));
        stretched[2][0] += 0.5;
        QTest::newRow("not one rigid triangle") << line(QStringLiteral("moved"), 0.1, {r, stretched})
                                                << "Key triangle 2 is not the same rigid triangle as the first"
                                                << int(qel::log::Warning);
        QTest::newRow("number beyond the sequence") << QString(path).replace(QStringLiteral(",0,0,0,0)"), QStringLiteral(",0,0,0,0,12)"))
                                                    << "predefined number higher than available interpoalted points - return"
                                                    << int(qel::log::Error);
    }
    void refusedLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        QFETCH(int, level);
        testsupport::CapturedLog log;
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("other"), cube(2, 1.0, 5.0));
        run(line);
        QVERIFY2(log.sink->contains(message, level), qPrintable(line));
        QCOMPARE(published.published, 0);
        QVERIFY(moved->getTransformMatrix()->isIdentity());
        QCOMPARE(timeSteps(moved), size_t(0));
        checkNothingHeld();
    }

    void aPredefinedNumberPlacesTheElementFirst()
    {
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 20.0));
        // Steps of 1 to x = 9: a sequence of ten triangles; the first three are taken untested.
        QVERIFY(run(line(QStringLiteral("moved"), 1.0, {reference(), placed(translation(9, 0, 0))}, 0, 0, 0, 0, 3)));
        checkResultFollowsTimeSteps(moved, published);
        QCOMPARE(published.triangles.size(), size_t(7));
        for (size_t i = 0; i < published.triangles.size(); ++i)
            QVERIFY(std::abs(centroidOf(published.triangles[i])[0] - 1.0 - double(i + 3)) < 1e-9);
        checkPosesFollowTriangles(moved, Matrix::identity(), reference(), published);
    }

    void anAbortReleasesEverythingAndASecondRunStarts()
    {
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 0.0))->setTransformMatrix(translation(0.0, 9.0, 0.0));
        auto *command = new qel::commands::trajectory::StartTriangleTrajectory();
        command->selectParameterSetByIndex(0);
        qel::main::ParameterSet *set = command->getSelectedParameterSet();
        const QString text = line(QStringLiteral("moved"), 0.01, {reference(), placed(translation(100, 0, 0))});
        const QString points = text.mid(text.indexOf('['), text.indexOf(']') - text.indexOf('[') + 1);
        QVERIFY(set->getParameter(0)->castString(QStringLiteral("moved")));
        QVERIFY(set->getParameter(1)->castString(QStringLiteral("0.01")));
        QVERIFY(set->getParameter(2)->castString(points));
        for (int i = 3; i < 7; ++i)
            QVERIFY(set->getParameter(i)->castString(QStringLiteral("0")));
        qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
        QVERIFY(qel::main::CommandProcessor::getInstance()->processCommand(command, qel::main::Command::InCommandThread));
        QTRY_VERIFY_WITH_TIMEOUT(timeSteps(moved) > 3, 30000);
        {
            testsupport::CapturedLog log;
            run(line(QStringLiteral("far"), 1.0, {reference(), placed(translation(0, 2, 0))}));
            QVERIFY(log.sink->contains(QStringLiteral("a trajectory is already being calculated"), qel::log::Warning));
            QCOMPARE(published.published, 0);
        }
        command->abort();
        QTRY_VERIFY_WITH_TIMEOUT(published.published == 1 && future->hasEnded(), 30000);
        // The steps taken before the abort are the result; nothing stays locked or disabled.
        QVERIFY(!published.triangles.empty());
        QVERIFY(published.triangles.size() < 10001);
        QCOMPARE(timeSteps(moved), published.triangles.size());
        checkNothingHeld();
        QVERIFY(run(line(QStringLiteral("moved"), 3.0, {reference(), placed(translation(6, 0, 0))})));
        QCOMPARE(published.published, 2);
        QCOMPARE(published.triangles.size(), size_t(3));
    }

    void theControllerRunsTheScenesTrianglePath()
    {
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved"), cube(2));
        addModel(QStringLiteral("far"), cube(2, 1.0, 20.0));
        auto *path = new qel::scene::trajectory::SceneTrianglePath(QStringLiteral("SceneTrianglePath"));
        theScene()->addElement(path);
        moved->addChild(path, true);
        path->setRadiusOne(5.0);
        path->setApexFrom(40.0);
        for (const Triangle &t : {reference(), placed(translation(1.0, 0.0, 0.0) * turnAboutVerticalThrough(Centre, 0.3))}) {
            auto *triangle = new qel::scene::trajectory::SceneTriangle(QStringLiteral("SceneTriangle"));
            triangle->setPoints(t[0], t[1], t[2]);
            theScene()->addElement(triangle);
            path->addChild(triangle, true);
        }
        TrajectoryHandler::getInstance()->startAdvancedTrajectory(0.25);
        QTRY_VERIFY_WITH_TIMEOUT(published.published == 1, 30000);
        QTRY_VERIFY(!TrajectoryHandler::getInstance()->isTrajectoryCalculationInProgress());
        QVERIFY(published.triangles.size() > 2);
        for (int j = 0; j < 3; ++j)
            QVERIFY((column(published.triangles.front(), j) - reference()[j]).length() < 1e-4);
        QCOMPARE(TrajectoryHandler::getInstance()->getSelectedMode(), TrajectoryHandler::ADVANCED);
        qel::history::HistoryHandler::getInstance()->clearSavepoints();
    }

    void anAdvancedTrajectoryRoundTripsThroughAProject()
    {
        PublishedTriangles published;
        ElementHandle moved = addModel(QStringLiteral("moved, \"jaw\""), cube(2));
        addModel(QStringLiteral("partner"), cube(2, 1.0, 0.0))->setTransformMatrix(translation(1.5, 1.2, 0.0));
        QVERIFY(run(line(QStringLiteral("\"moved, \\\"jaw\\\"\""), 0.2,
                         {reference(), placed(translation(1.0, 0.0, 0.0) * turnAboutVerticalThrough(Centre, -0.4))})));
        checkResultFollowsTimeSteps(moved, published);
        const qel::trajectory::AdvancedTrajectoryInfo *info = TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo();
        const qel::trajectory::TriangleList triangles = *info->getTriangles();
        std::vector<std::map<QString, Matrix>> maps;
        for (const auto &map : *info->getMatrixMapList()) {
            std::map<QString, Matrix> named;
            for (const auto &entry : map)
                named.emplace(entry.first->getName(), entry.second);
            maps.push_back(named);
        }
        QVERIFY(triangles.size() > 2);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("advanced.qelproject"));
        QString error;
        qel::commands::project::Save save;
        QVERIFY2(projecttest::run(save, {file}, &error), qPrintable(error));
        projecttest::emptyScene();
        QVERIFY(info->getTriangles()->empty());
        qel::commands::project::Load load;
        QVERIFY2(projecttest::run(load, {file}, &error), qPrintable(error));

        QCOMPARE(TrajectoryHandler::getInstance()->getSelectedMode(), TrajectoryHandler::ADVANCED);
        QCOMPARE(info->getTriangles()->size(), triangles.size());
        for (size_t i = 0; i < triangles.size(); ++i)
            QVERIFY(std::memcmp(&(*info->getTriangles())[i][0], &triangles[i][0], 12 * sizeof(double)) == 0);
        QCOMPARE(info->getMatrixMapList()->size(), maps.size());
        for (size_t i = 0; i < maps.size(); ++i) {
            const auto &map = (*info->getMatrixMapList())[i];
            QCOMPARE(map.size(), maps[i].size());
            for (const auto &entry : map)
                QVERIFY(projecttest::bitEqual(entry.second, maps[i].at(entry.first->getName())));
        }
        // Every result step still has its collision time step.
        const ElementHandle loaded = theScene()->getSceneElement(QStringLiteral("moved, \"jaw\""));
        QVERIFY(loaded);
        QCOMPARE(timeSteps(loaded), triangles.size());
    }

    // The recovery's pieces ----------------------------------------------------------------------

    void aTriangleIsPlacedAtAPointWithoutAnotherTurn()
    {
        // An intermediate triangle carries its whole turn since its key in its step matrix;
        // placing it at a point must not turn it again.
        qel::trajectory::TriangleInterpolation::TriangleList keys{
            triangle(reference()), triangle(placed(translation(2.0, 1.0, 0.0) * turnAboutVerticalThrough(Centre, 1.2)))};
        qel::trajectory::TriangleInterpolation::TriangleList sequence;
        qel::trajectory::TriangleInterpolation::calculateLineOfTriangles(keys, sequence, 0.3, Matrix::identity());
        QVERIFY(sequence.size() > 3);
        const TrianglePointer mid = sequence[sequence.size() / 2];
        QVERIFY(!mid->getStepMatrix().isIdentity());
        const Vector4 p(7.0, -3.0, 2.0, 1.0);
        const TrianglePointer at = Probe::getTriangleAtPoint(p, *mid);
        QVERIFY((at->getCentroid() - p).length() < 1e-12);
        QVERIFY((at->getNormal() - mid->getNormal()).length() < 1e-12);
        QVERIFY((at->getApexDirection() - mid->getApexDirection()).length() < 1e-12);
        // The chain of transforms goes on: from the first key to the new place.
        const Matrix expected = translation(p[0] - mid->getCentroid()[0], p[1] - mid->getCentroid()[1],
                                            p[2] - mid->getCentroid()[2]) * mid->getTransformMatrix();
        for (int j = 0; j < 3; ++j)
            QVERIFY((at->getTransformMatrix() * reference()[j] - expected * reference()[j]).length() < 1e-9);
    }

    void breakFree_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("turned");  // degrees the angle grew by
        QTest::addColumn<bool>("stopped");
        QTest::newRow("70 turns of 5°, all blocked") << 5 << 350 << 0.0 << 350.0 << false;
        QTest::newRow("first step beyond the maximum") << 10 << 5 << 0.0 << 0.0 << false;
        // Regression: steps of 0 degrees or less turned nowhere until the run was aborted.
        QTest::newRow("steps of 0") << 0 << 350 << 0.0 << 0.0 << false;
        QTest::newRow("steps of -5") << -5 << 350 << 0.0 << 0.0 << false;
        QTest::newRow("a turn outside the limits") << 5 << 350 << 0.01 << 5.0 << true;
    }
    void breakFree()
    {
        QFETCH(int, steps);
        QFETCH(int, maximum);
        QFETCH(double, radius);
        QFETCH(double, turned);
        QFETCH(bool, stopped);
        testsupport::CapturedLog log;
        BlockedProbe b;
        b.probe.m_BreakFree = true;
        b.probe.m_DegreeSteps = steps;
        b.probe.m_DegreeMax = maximum;
        if (radius > 0.0)
            b.probe.mp_Constraints.reset(new qel::trajectory::JointConstraints(triangle(reference()), radius, 0, 0, 0));
        const size_t before = timeSteps(b.moved);
        qel::math::Vector<float, 3> axis(0.0f, 0.0f, 1.0f);
        double angle = 0.0;
        const Vector4 start = b.run.results.back().second->getCentroid();
        QVERIFY(!b.probe.tryBreakFree(b.run, axis, angle, start, start + Vector4(1.0, 0.0, 0.0, 0.0)));
        QVERIFY(std::abs(angle - turned * M_PI / 180.0) < 1e-9);
        QCOMPARE(b.run.stopped, stopped);
        QCOMPARE(log.sink->contains(QStringLiteral("constraint failed")), stopped);
        QCOMPARE(timeSteps(b.moved), before);
        QCOMPARE(b.run.results.size(), size_t(1));
    }

    void moveOutProbesThePlacedTriangle()
    {
        BlockedProbe b;
        const Vector4 start = b.run.results.back().second->getCentroid();
        Vector4 free;
        QVERIFY(!b.probe.outApproximation(b.run, 0.1, start, Vector4(0, 0, 0, 0), free));
        // Back along -x the cube leaves the slab at the first probe, 1.1 away. Regression: the
        // probe put the model's translation at the triangle's centroid instead of moving the
        // model with its triangle, which is still blocked there.
        QVERIFY(b.probe.outApproximation(b.run, 0.1, start, Vector4(-1, 0, 0, 0), free));
        QVERIFY((free - (start + Vector4(-1.1, 0, 0, 0))).length() < 1e-12);
        // Along +y the first probes still cross the slab's face; none within the limit is free.
        b.run.moveOutLimit = 1.0;
        QVERIFY(!b.probe.outApproximation(b.run, 0.1, start, Vector4(0, 0, 1, 0), free));
        QCOMPARE(timeSteps(b.moved), size_t(0));
    }
};

QTEST_MAIN(TestStartTriangleTrajectory)
#include "tst_starttriangletrajectory.moc"
