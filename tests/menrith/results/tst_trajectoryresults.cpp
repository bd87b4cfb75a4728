/*
 * Drives the two result holders, TrajectoryInfo and AdvancedTrajectoryInfo, with lists of at most
 * five steps and checks what they store, which events they fire and what they log. Input arrives
 * in two ways: by direct setter calls, and by collision or position events sent through the
 * EventManager singleton, which reach a result without naming it. A Recorder created after the
 * result listens to that one sender and turns its events into short strings, so a test can compare
 * both their order and the positions they carry.
 */
#include "tests/ostrel/SceneTestSupport.h"
#include "CapturedLog.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/events/NewPathEvent.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"

#include <QtTest>

using namespace qel::trajectory;
using scenetest::TestElement;
using scenetest::Handle;
using scenetest::Matrix;
namespace tev = qel::events::trajectory;

namespace {

// The trajectory events a result fires, in order, with the positions they carry.
struct Recorder
{
    // The sender narrows each registration to one result, so events that a test fires itself or
    // that another result sends are not recorded. Passing this as the owner is what lets the
    // destructor remove all four registrations at once.
    Recorder(const void *sender) : mp_Sender(sender)
    {
        auto *m = qel::main::EventManager::getInstance();
        for (auto id : {tev::POINTS_CHANGED, tev::POSITION_CHANGED, tev::ADVANCEDPOINTS_CHANGED, tev::ADVANCEDPOSITION_CHANGED})
            m->registerEventFunction(id, qel::main::EventFunction([this, id](qel::main::Event *e) {
                                         // Only the two position events have their data read as a
                                         // quint64; for the points events the pointer is left
                                         // alone. The number is formatted inside the handler, so
                                         // nothing keeps the pointer after the event.
                                         const bool position = id == tev::POSITION_CHANGED || id == tev::ADVANCEDPOSITION_CHANGED;
                                         names << (position ? QStringLiteral("position %1").arg(*static_cast<quint64 *>(e->getData()))
                                                            : QStringLiteral("points"));
                                     }),
                                     this, sender);
    }
    // The handlers capture this and append to names, so they have to be gone before the Recorder
    // is.
    ~Recorder() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    const void *mp_Sender;
    QStringList names;
};

// The x coordinate equals the step's original index, so after a deletion a point still tells which
// step it came from.
PointList points(int n)
{
    PointList list;
    for (int i = 0; i < n; ++i)
        list.push_back(Point(i, 0, 0, 1));
    return list;
}

// Sends the address of the parameter, which is valid only until fireEvent returns. No sender is
// given, and the results still react.
void deleteStep(std::size_t index)
{
    qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::TIMESTEP_DELETED, &index);
}

} // namespace

// The slots share no members: each builds its own results, and the EventManager singleton is what
// carries over from one to the next.
class TestTrajectoryResults : public QObject
{
    Q_OBJECT

private slots:
    void newResult()
    {
        TrajectoryInfo r;
        QVERIFY(r.getPoints()->empty());
        QCOMPARE(r.getPosition(), NoPosition);
        // This is 0.01 in single precision widened to double. The comparison of doubles is tight
        // enough that a plain 0.01 would fail it.
        QCOMPARE(r.getLambda(), 0.009999999776482582);
        // An empty delta map counts as zero.
        QVERIFY(r.areDeltasZero());
        AdvancedTrajectoryInfo a;
        QCOMPARE(a.getLambda(), 0.009999999776482582);
        QCOMPARE(a.getPosition(), NoPosition);
    }

    // Points given without poses get one false flag each and no pose maps, and step 0 becomes the
    // shown one. An empty list takes the position back to NoPosition instead of leaving it at 0.
    void setPoints()
    {
        TrajectoryInfo r;
        const PointList three = points(3);
        r.setPoints(&three);
        QCOMPARE(*r.getIsProperMotion(), ProperMotionFlags(3, false));
        QVERIFY(r.getMatrixMapList()->empty());
        QCOMPARE(r.getPosition(), quint64(0));
        const PointList none;
        r.setPoints(&none);
        QCOMPARE(r.getPosition(), NoPosition);
    }

    // Three points against two pose maps are refused as a whole, not cut down to the two steps
    // both lists have. The log capture starts before the call so that the message with both sizes
    // is caught.
    void sizeMismatchLeavesTheResultEmpty()
    {
        TrajectoryInfo r;
        const PointList three = points(3);
        const MatrixMapList two(2);
        const ProperMotionFlags flags(3, false);
        const DeltaMap deltas;
        testsupport::CapturedLog log;
        r.setPointsAndMatricies(&three, &two, &deltas, &flags);
        QVERIFY(r.getPoints()->empty());
        QCOMPARE(r.getPosition(), NoPosition);
        QCOMPARE(log.sink->records().value(0).message, QStringLiteral("size of points (3) and deque (2) differs"));
    }

    void positionChangesThatDoNothing()
    {
        TrajectoryInfo r;
        Recorder events(&r);
        r.setPosition(0); // empty
        const PointList three = points(3);
        r.setPoints(&three);
        // Drops what setPoints fired, so the check below sees only the two calls that follow. With
        // three points the valid positions are 0 to 2, which makes 3 the first one out of range.
        events.names.clear();
        r.setPosition(0); // current
        r.setPosition(3); // == number of points
        QVERIFY(events.names.isEmpty());
        // Without a scene element the position moves silently.
        r.setPosition(2);
        QCOMPARE(r.getPosition(), quint64(2));
        QVERIFY(events.names.isEmpty());
    }

    // A step's pose map moves each element it lists, not only the one set as scene element. An
    // empty map inside a filled list moves nothing, while a result with no map list at all falls
    // back to the point.
    void positionMovesTheElements()
    {
        Handle moved(new TestElement(QStringLiteral("moved")));
        Handle partner(new TestElement(QStringLiteral("partner")));
        TrajectoryInfo r;
        Recorder events(&r);
        // Step 1 has poses; step 2 has none: the moved element goes to the step's point.
        const PointList three = points(3);
        MatrixMapList maps(3);
        maps[1][partner] = Matrix::translation(0, 5, 0);
        maps[1][moved] = Matrix::translation(1, 0, 0);
        const ProperMotionFlags flags(3, false);
        r.setPointsAndMatricies(&three, &maps, nullptr, &flags);
        r.setSceneElement(moved.get());
        r.setPosition(1);
        QCOMPARE(*partner->getTransformMatrix(), Matrix::translation(0, 5, 0));
        QCOMPARE(*moved->getTransformMatrix(), Matrix::translation(1, 0, 0));
        r.setPosition(0); // an empty pose map moves nothing
        QCOMPARE(*moved->getTransformMatrix(), Matrix::translation(1, 0, 0));
        // The position event is fired even though no element moved.
        QCOMPARE(events.names.last(), QStringLiteral("position 0"));
        // Without poses the moved element goes to the step's point.
        r.setPoints(&three);
        // setPoints has dropped the poses and gone back to step 0, so this is a real change, and
        // the element lands on point 2 at x = 2.
        r.setPosition(2);
        QCOMPARE(*moved->getTransformMatrix(), Matrix::translation(2, 0, 0));
    }

    // Both rows start from five points with step 4 shown. Deleting index 1 leaves four, and the
    // position becomes 3, the new last index, announced before the points. Index 7 is past the
    // end: nothing is removed and the position stays, yet the points event still comes.
    void deletedTimeStep_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("index 1 at the end") << 1 << 4 << QStringList{"position 3", "points"};
        QTest::newRow("index 7 removes nothing") << 7 << 5 << QStringList{"points"};
    }

    void deletedTimeStep()
    {
        QFETCH(int, index);
        QFETCH(int, remaining);
        QFETCH(QStringList, events);
        TrajectoryInfo r;
        const PointList five = points(5);
        r.setPoints(&five);
        r.setPosition(4);
        // Created after the setup so that only the deletion is recorded. No scene element is set,
        // yet the deletion announces its new position, unlike setPosition, which stays silent
        // then.
        Recorder recorder(&r);
        deleteStep(std::size_t(index));
        QCOMPARE(int(r.getPoints()->size()), remaining);
        QCOMPARE(int(r.getIsProperMotion()->size()), remaining);
        QCOMPARE(recorder.names, events);
        if (index == 1)
            QCOMPARE(r.getPoints()->at(1), Point(2, 0, 0, 1));
    }

    void allTimeStepsDeleted()
    {
        AdvancedTrajectoryInfo a;
        const TriangleList triangles(2);
        const MatrixMapList maps(2);
        a.setTrianglesAndMatrices(&triangles, &maps, nullptr, nullptr);
        Recorder recorder(&a);
        // The event carries no data here, so the handlers have to manage without it.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::ALLTIMESTEPS_DELETED);
        QVERIFY(a.getTriangles()->empty() && a.getMatrixMapList()->empty());
        // No step is left to show: the position says so rather than naming step 0.
        QCOMPARE(a.getPosition(), NoPosition);
        // The points come first here, the reverse of the order when a single step is deleted.
        QCOMPARE(recorder.names, (QStringList{"points", QStringLiteral("position %1").arg(NoPosition)}));
        TrajectoryInfo r;
        const PointList three = points(3);
        r.setPoints(&three);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::ALLTIMESTEPS_DELETED);
        QVERIFY(r.getPoints()->empty());
        QCOMPARE(r.getPosition(), NoPosition);
    }

    // A result follows position events it did not send, but only within its own range: 9 with
    // three points is logged and leaves step 0 shown, while 2 is taken over.
    void foreignPositionOutOfRangeIsIgnored()
    {
        TrajectoryInfo r;
        const PointList three = points(3);
        r.setPoints(&three);
        quint64 position = 9;
        testsupport::CapturedLog log;
        qel::main::EventManager::getInstance()->fireEvent(tev::POSITION_CHANGED, &position);
        QCOMPARE(r.getPosition(), quint64(0));
        QCOMPARE(log.sink->records().value(0).message, QStringLiteral("received position 9 oversizes points"));
        position = 2;
        qel::main::EventManager::getInstance()->fireEvent(tev::POSITION_CHANGED, &position);
        QCOMPARE(r.getPosition(), quint64(2));
    }

    // Scaling by 2 multiplies x, y and z and keeps w at 1, so (1, 2, 3, 1) becomes (2, 4, 6, 1).
    // In the pose only the translation grows; the matrix still equals a pure translation.
    void rescale()
    {
        Handle e(new TestElement(QStringLiteral("e")));
        TrajectoryInfo r;
        const PointList one{Point(1, 2, 3, 1)};
        MatrixMapList maps(1);
        maps[0][e] = Matrix::translation(1, 1, 1);
        DeltaMap deltas{{e, Point(1, 0, 0, 1)}};
        const ProperMotionFlags flags(1, false);
        r.setPointsAndMatricies(&one, &maps, &deltas, &flags);
        r.rescale(2);
        QCOMPARE(r.getPoints()->front(), Point(2, 4, 6, 1));
        QCOMPARE(r.getDeltaMap()->at(e), Point(2, 0, 0, 1));
        QCOMPARE(r.getMatrixMapList()->front().at(e), Matrix::translation(2, 2, 2));

        AdvancedTrajectoryInfo a;
        Recorder recorder(&a);
        a.rescale(2); // no triangles: nothing at all
        QVERIFY(recorder.names.isEmpty());
    }

    // A delta is zero only as the point (0, 0, 0, 1); with w = 0 it is not. One point, one map and
    // one flag keep the sizes equal, so the result is accepted.
    void deltasZero()
    {
        Handle e(new TestElement(QStringLiteral("e")));
        TrajectoryInfo r;
        const PointList one = points(1);
        const MatrixMapList maps(1);
        const ProperMotionFlags flags(1, false);
        const DeltaMap w0{{e, Point(0, 0, 0, 0)}};
        r.setPointsAndMatricies(&one, &maps, &w0, &flags);
        QVERIFY(!r.areDeltasZero());
        const DeltaMap zero{{e, Point(0, 0, 0, 1)}};
        r.setPointsAndMatricies(&one, &maps, &zero, &flags);
        QVERIFY(r.areDeltasZero());
    }

    void pathEventsCarryTheirIds()
    {
        const PointList p;
        tev::NewPathEvent simple(&p, nullptr, nullptr, nullptr, nullptr);
        QCOMPARE(simple.getId(), tev::PATH_AVAILABLE);
        // The event holds the caller's pointer and not a copy, so the list has to outlive the
        // event.
        QCOMPARE(simple.mp_Points, &p);
        tev::NewAdvancedPathEvent advanced(nullptr, nullptr, nullptr, nullptr);
        QCOMPARE(advanced.getId(), tev::ADVANCEDPATH_AVAILABLE);
    }
};

QTEST_MAIN(TestTrajectoryResults)
#include "tst_trajectoryresults.moc"
