/*
 * Checks the building blocks of TrajectoryCommand one at a time, without running a trajectory. A
 * Probe subclass widens access to protected members, and each test sets up the settings, bounds,
 * shifts or maps that one helper needs, then compares the outcome with hand-worked values. Project
 * settings are the shared state: they are reset before every test, and a Probe reads them while it
 * is constructed, so a test has to write its settings first. The last test is the exception to the
 * single-threaded pattern, deleting time steps on one thread while another reads them.
 */
#include "kestovar/CollisionTestSupport.h"

#include "harrowby/ProjectSettings.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandDescriptor.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "menrith/commands/TrajectoryCommand.h"

#include <QReadWriteLock>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

using qel::commands::trajectory::TrajectoryCommand;
using Vector4 = TrajectoryCommand::Vector4;

namespace {

// Opens the base's protected parts to the test.
class Probe : public TrajectoryCommand
{
public:
    Probe() : TrajectoryCommand(new qel::main::CommandDescriptor(QStringLiteral("probe"), QStringLiteral("trajectoryprobe")), nullptr)
    {
        // Loads the settings into the members at construction. Values written afterwards show up
        // in the members after another call to settingsChanged, as
        // signalFollowsTheApplicationSwitch does.
        settingsChanged(nullptr);
    }
    // Left empty because the tests call the helpers directly and never start a run.
    void execute() override {}
    using TrajectoryCommand::calculatePointBasedOnRotation;
    using TrajectoryCommand::calculateProperMotionTimesteps;
    using TrajectoryCommand::canContinueMoveBack;
    using TrajectoryCommand::moveBackStep;
    using TrajectoryCommand::m_Deltas;
    using TrajectoryCommand::m_ProperMotionBounds;
    using TrajectoryCommand::checkIfPointIsBehindTargetPlane;
    using TrajectoryCommand::checkSubordinatedFaces;
    using TrajectoryCommand::reset;
    using TrajectoryCommand::rotate;
    using TrajectoryCommand::settingsChanged;
    using TrajectoryCommand::m_AllowMoveBack;
    using TrajectoryCommand::m_AllowProperMotion;
    using TrajectoryCommand::m_AllowSkipping;
    using TrajectoryCommand::m_Approximation;
    using TrajectoryCommand::m_ApproximationValue;
    using TrajectoryCommand::m_BreakFree;
    using TrajectoryCommand::m_CheckOnlyAgainstOwnGroup;
    using TrajectoryCommand::m_DeflectAngleAllowed;
    using TrajectoryCommand::m_DeflectAngleLimitation;
    using TrajectoryCommand::m_DegreeMax;
    using TrajectoryCommand::m_DegreeSteps;
    using TrajectoryCommand::m_SignalOnFinish;
    using TrajectoryCommand::m_SmallestPossible;
    using TrajectoryCommand::m_StartMatrix;
    using TrajectoryCommand::m_StepMatrix;
    using TrajectoryCommand::m_SubordinatedFaces;
    using TrajectoryCommand::m_UseStackingForProperMotion;
};

// Hands out stand-alone addresses that act as face identities for set tests. They point at plain
// chars, so nothing may dereference them, and i has to stay within 0 to 3.
const qel::scene::CFaceO *face(int i)
{
    // Static storage makes face(1) the same pointer on every call; the set comparisons in
    // subordinatedFaces depend on that.
    static const char storage[4] = {};
    return reinterpret_cast<const qel::scene::CFaceO *>(storage + i);
}

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data exists. initTestCase runs once before everything else, init before every test and every
// row.
class TestTrajectoryCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        // Has to be set here: initTestCase runs ahead of the first init(), which is where this
        // class first touches the project settings.
        qputenv("QEL_SETTINGS_FILE", m_Dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    }

    // Keeps a value written by one test or row, such as the non-numeric degreesteps, from reaching
    // the next.
    void init() { qel::project::ProjectSettings::getInstance()->reset(); }

    void defaults()
    {
        Probe p;
        QCOMPARE(p.m_Approximation, true);
        QCOMPARE(p.m_ApproximationValue, 5);
        QCOMPARE(p.m_DeflectAngleLimitation, true);
        // This is 0.4 * pi, which is 72 degrees when read as radians (72 * pi / 180). QCOMPARE
        // compares doubles with a small relative tolerance, so the last digits are not critical.
        QCOMPARE(p.m_DeflectAngleAllowed, 1.2566370614359172);
        QCOMPARE(p.m_SmallestPossible, true);
        QCOMPARE(p.m_BreakFree, true);
        QCOMPARE(p.m_DegreeSteps, 5);
        QCOMPARE(p.m_DegreeMax, 350);
        QCOMPARE(p.m_AllowSkipping, true);
        QCOMPARE(p.m_AllowProperMotion, false);
        QCOMPARE(p.m_CheckOnlyAgainstOwnGroup, true);
        QCOMPARE(p.m_UseStackingForProperMotion, false);
        QCOMPARE(p.m_AllowMoveBack, true);
        QCOMPARE(p.m_SignalOnFinish, true);
        // Zero before the first run, identity after a reset.
        QVERIFY(p.m_StartMatrix == TrajectoryCommand::Matrix4());
        p.reset();
        QVERIFY(p.m_StartMatrix.isIdentity() && p.m_StepMatrix.isIdentity());
    }

    // Move back wins over stacking: the member ends up true just when stacking is "1" and move
    // back is "0".
    void stackingNeverWithMoveBack_data()
    {
        QTest::addColumn<QString>("stacking");
        QTest::addColumn<QString>("moveBack");
        QTest::addColumn<bool>("expected");
        QTest::newRow("both on: no stacking") << "1" << "1" << false;
        QTest::newRow("move back off") << "1" << "0" << true;
        QTest::newRow("stacking off") << "0" << "0" << false;
    }

    void stackingNeverWithMoveBack()
    {
        QFETCH(QString, stacking);
        QFETCH(QString, moveBack);
        QFETCH(bool, expected);
        auto *settings = qel::project::ProjectSettings::getInstance();
        settings->setValue(QStringLiteral("settings/usestackingforpropermotion"), stacking);
        settings->setValue(QStringLiteral("settings/allowmoveback"), moveBack);
        // Constructed after both setValue calls, since the constructor is what reads them.
        Probe p;
        QCOMPARE(p.m_UseStackingForProperMotion, expected);
    }

    void signalFollowsTheApplicationSwitch()
    {
        qelSettings()->setValue(QStringLiteral("settings/setsystembeepontrajectoryfinish"), false);
        // The project's stacking switch has nothing to do with the signal.
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("settings/usestackingforpropermotion"), "1");
        Probe p;
        QCOMPARE(p.m_SignalOnFinish, false);
        qelSettings()->setValue(QStringLiteral("settings/setsystembeepontrajectoryfinish"), true);
        // The probe read false when it was constructed; this call makes the same object pick up
        // the new value.
        p.settingsChanged(nullptr);
        QCOMPARE(p.m_SignalOnFinish, true);
    }

    void nonNumericSettingReadsZero()
    {
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("settings/degreesteps"), "many");
        Probe p;
        // An unreadable number becomes 0, not the 5 that defaults() expects when nothing is set.
        QCOMPARE(p.m_DegreeSteps, 0);
    }

    // Subordinated faces are dropped from a set unless that would empty it. With face 1
    // subordinated, {0, 1} shrinks to {0}, while {1} stays {1}.
    void subordinatedFaces()
    {
        Probe p;
        TrajectoryCommand::FaceSet faces{face(0), face(1)};
        p.checkSubordinatedFaces(faces); // none subordinated: unchanged
        QCOMPARE(faces.size(), std::size_t(2));
        p.m_SubordinatedFaces = {face(1)};
        p.checkSubordinatedFaces(faces);
        QCOMPARE(faces, (TrajectoryCommand::FaceSet{face(0)}));
        TrajectoryCommand::FaceSet only{face(1)};
        p.checkSubordinatedFaces(only); // would leave none: unchanged
        QCOMPARE(only, (TrajectoryCommand::FaceSet{face(1)}));
    }

    void geometryHelpers()
    {
        Probe p;
        Vector4 from(0, 0, 0, 1), towards(3, 4, 0, 1);
        // The direction (3, 4, 0) has length 5, so its unit vector is (0.6, 0.8, 0); ten units
        // from the origin give (6, 8, 0). The fourth component stays 1, as for a point.
        QCOMPARE(p.calculatePointBasedOnRotation(from, towards, 10), Vector4(6, 8, 0, 1));
        // Coinciding points give no direction to normalise, so the start point has to come back
        // instead of a division by zero.
        QCOMPARE(p.calculatePointBasedOnRotation(from, from, 10), from);

        qel::math::Vector<float, 3> axis(0, 0, 1);
        double angle = M_PI / 2;
        // The point (1, 0, 0) is turned about the origin. A right-handed quarter turn about +z
        // would end at (0, 1, 0); this helper turns the other way, and callers have to choose the
        // sign of the angle accordingly.
        QCOMPARE(p.rotate(axis, Vector4(0, 0, 0, 1), Vector4(1, 0, 0, 1), angle), Vector4(0, -1, 0, 1));

        const Vector4 o(0, 0, 0, 1), x(1, 0, 0, 1);
        // The plane passes through the origin with x as its normal. Points with positive x count
        // as behind it; a point exactly on it (x = 0) or on the negative side does not. The 7 in y
        // shows that an offset along the plane is irrelevant.
        QVERIFY(p.checkIfPointIsBehindTargetPlane(o, o, x, Vector4(0.5, 7, 0, 1)));
        QVERIFY(!p.checkIfPointIsBehindTargetPlane(o, o, x, Vector4(0, 7, 0, 1)));
        QVERIFY(!p.checkIfPointIsBehindTargetPlane(o, o, x, Vector4(-1, 0, 0, 1)));
    }

    // Bounds alternate between the first step of an interval and the step after its last one. {1,
    // 4} therefore flags steps 1, 2 and 3 but not 4. An odd number of bounds leaves the last
    // interval open, and it then runs to the final step.
    void properMotionFlags_data()
    {
        QTest::addColumn<QList<quint64>>("bounds");
        QTest::addColumn<quint64>("n");
        QTest::addColumn<QString>("flags");
        QTest::newRow("no bounds") << QList<quint64>{} << quint64(4) << QStringLiteral("FFFF");
        QTest::newRow("one closed interval") << QList<quint64>{1, 4} << quint64(6) << QStringLiteral("FTTTFF");
        // Regression: an interval without its end bound was flagged inside out.
        QTest::newRow("still open") << QList<quint64>{2} << quint64(5) << QStringLiteral("FFTTT");
        // The pair 0, 2 flags steps 0 and 1, step 2 lies between the intervals, and the unpaired 3
        // flags steps 3 and 4.
        QTest::newRow("closed, then open from 0") << QList<quint64>{0, 2, 3} << quint64(5) << QStringLiteral("TTFTT");
        // The end bound 9 lies past the three steps, so the flags simply stop at step 2: the
        // result has n entries whatever the bounds say.
        QTest::newRow("bounds beyond the steps") << QList<quint64>{1, 9} << quint64(3) << QStringLiteral("FTT");
        QTest::newRow("no steps") << QList<quint64>{1, 4} << quint64(0) << QString();
    }
    void properMotionFlags()
    {
        QFETCH(QList<quint64>, bounds);
        QFETCH(quint64, n);
        QFETCH(QString, flags);
        Probe probe;
        probe.m_ProperMotionBounds.assign(bounds.begin(), bounds.end());
        QString got;
        for (bool flag : probe.calculateProperMotionTimesteps(n))
            got += flag ? QLatin1Char('T') : QLatin1Char('F');
        // Comparing strings rather than single flags prints the whole pattern when a row fails.
        QCOMPARE(got, flags);
    }

    // Each row lists the lengths of successive steps: a full stepping while enough shift remains,
    // then the rest. A row's lengths must add up to the length of its shift, because the test ends
    // by checking that nothing remains.
    void moveBackSteps_data()
    {
        QTest::addColumn<Vector4>("shift");
        QTest::addColumn<double>("stepping");
        QTest::addColumn<QList<double>>("lengths");
        QTest::newRow("0.12 by 0.05") << Vector4(0.12, 0.0, 0.0, 0.0) << 0.05 << QList<double>{0.05, 0.05, 0.02};
        // The shift has length sqrt(0.0036 + 0.0064) = 0.1, so stepping is measured along the
        // slanted direction, not per axis.
        QTest::newRow("slanted 0.1 by 0.05") << Vector4(0.06, -0.08, 0.0, 0.0) << 0.05 << QList<double>{0.05, 0.05};
        QTest::newRow("shorter than one step") << Vector4(0.0, 0.0, 0.01, 0.0) << 0.05 << QList<double>{0.01};
    }
    void moveBackSteps()
    {
        QFETCH(Vector4, shift);
        QFETCH(double, stepping);
        QFETCH(QList<double>, lengths);
        Vector4 remaining = shift;
        for (double expected : lengths) {
            // The step depends on what remains, not on the original shift, which is how the last
            // one gets shorter.
            const Vector4 step = Probe::moveBackStep(remaining, stepping);
            QVERIFY(std::abs(step.length() - expected) < 1e-12);
            // Always straight back towards the start.
            for (int i = 0; i < 4; ++i)
                QVERIFY(step[i] * shift[i] <= 0.0);
            // Added, not subtracted, because the step already points backwards: 0.12 + (-0.05)
            // leaves 0.07, then 0.02, then 0.
            remaining = remaining + step;
        }
        // Looser than the check on each step, as rounding errors from the repeated additions may
        // leave a tiny remainder.
        QVERIFY(remaining.length() < 1e-6);
        // Nothing left, or a zero stepping: no step at all.
        QCOMPARE(Probe::moveBackStep(Vector4(0.0, 0.0, 0.0, 0.0), stepping).length(), 0.0);
        QCOMPARE(Probe::moveBackStep(shift, 0.0).length(), 0.0);
    }

    // Moving back goes on as long as m_Deltas holds at least one element that is not in the
    // blocked set.
    void moveBackContinuesWhileSomeMemberIsNotBlocked()
    {
        using qel::collision::ElementHandle;
        using qel::collision::ElementSet;
        ElementHandle a = collisiontest::model(QStringLiteral("a"), collisiontest::cube(1));
        ElementHandle b = collisiontest::model(QStringLiteral("b"), collisiontest::cube(1));
        Probe probe;
        ElementSet blocked;
        // With no shifts recorded there is nothing to bring back, so the answer is no even though
        // nothing is blocked.
        QVERIFY(!probe.canContinueMoveBack(blocked));
        probe.m_Deltas[a] = Vector4(0.1, 0.0, 0.0, 0.0);
        probe.m_Deltas[b] = Vector4(0.0, 0.1, 0.0, 0.0);
        QVERIFY(probe.canContinueMoveBack(blocked));
        blocked.insert(a);
        // Blocking a alone is not enough, since b still has a shift to undo.
        QVERIFY(probe.canContinueMoveBack(blocked));
        blocked.insert(b);
        QVERIFY(!probe.canContinueMoveBack(blocked));
    }

    void memberTestMaps_data()
    {
        QTest::addColumn<bool>("ownGroupOnly");
        QTest::newRow("own group only") << true;
        QTest::newRow("whole scene") << false;
    }
    // To test member m by itself, the maps are rebuilt with m taken out of group g as a unit of
    // its own. n stays behind in g, and o, from another group, takes part when the whole scene is
    // tested.
    void memberTestMaps()
    {
        QFETCH(bool, ownGroupOnly);
        using qel::collision::ElementHandle;
        using qel::collision::ElementSet;
        using qel::collision::ElementSetPtr;
        using qel::collision::GroupBindingMap;
        ElementHandle g = collisiontest::model(QStringLiteral("g"), collisiontest::cube(1));
        ElementHandle m = collisiontest::model(QStringLiteral("m"), collisiontest::cube(1));
        ElementHandle n = collisiontest::model(QStringLiteral("n"), collisiontest::cube(1));
        ElementHandle o = collisiontest::model(QStringLiteral("o"), collisiontest::cube(1));
        // One set object is shared by groups[g], parts[m] and parts[n]. Removing m from it in
        // place would change all three, so the rebuild has to put new sets into the test maps.
        ElementSetPtr members(new ElementSet{m, n}), alone(new ElementSet{o});
        GroupBindingMap groups{{g, members}, {o, alone}};
        GroupBindingMap parts{{m, members}, {n, members}, {o, alone}};
        GroupBindingMap testGroups, testParts;
        TrajectoryCommand::reBuildPartAndVCGMaps(g, members, m, &groups, &parts, testGroups, testParts, ownGroupOnly);

        // m has left its group here; otherwise it would not be tested against n as a separate
        // unit.
        QCOMPARE(*testGroups.at(g), (ElementSet{n}));
        QCOMPARE(*testGroups.at(m), (ElementSet{m}));
        QCOMPARE(*testParts.at(m), (ElementSet{m}));
        QCOMPARE(*testParts.at(n), (ElementSet{n}));
        QCOMPARE(testGroups.count(o), size_t(ownGroupOnly ? 0 : 1));
        QCOMPARE(testParts.count(o), size_t(ownGroupOnly ? 0 : 1));
        // Two entries are g and m; the third is o when the whole scene is tested.
        QCOMPARE(testGroups.size(), size_t(ownGroupOnly ? 2 : 3));
        QCOMPARE(testParts.size(), size_t(ownGroupOnly ? 2 : 3));
        // The run's maps keep m in its group and part.
        QCOMPARE(*groups.at(g), (ElementSet{m, n}));
        // Not dereferenced, unlike its neighbours: the entry must still be the original shared
        // set, not merely an equal one.
        QCOMPARE(parts.at(m), members);
        // The extra parentheses are required, because the preprocessor would otherwise split the
        // macro arguments at the comma inside the braces.
        QCOMPARE(*parts.at(n), (ElementSet{m, n}));
    }

    void deleteLastTimeStep()
    {
        qel::collision::CollisionGroupsMap empty;
        // An empty map must be accepted without doing anything.
        TrajectoryCommand::deleteLastTimeStep(&empty);
        // A model without steps is skipped instead of deleting step "-1".
        qel::collision::CollisionGroups noSteps(nullptr);
        qel::collision::CollisionGroups twoSteps(nullptr);
        for (int i = 0; i < 2; ++i) {
            twoSteps.startNewCollisionForTimeT();
            twoSteps.finishNewCollisionForTimeT();
        }
        // These locals merely lend two distinct addresses as map keys. They are no scene elements,
        // so deleteLastTimeStep must not follow its keys.
        int a = 0, b = 0;
        qel::collision::CollisionGroupsMap map{{reinterpret_cast<const qel::scene::SceneElement *>(&a), &noSteps},
                                               {reinterpret_cast<const qel::scene::SceneElement *>(&b), &twoSteps}};
        // One call removes at most one step from each entry: two steps become one, and zero stays
        // zero.
        TrajectoryCommand::deleteLastTimeStep(&map);
        QCOMPARE(noSteps.getCollisionTimes(), std::size_t(0));
        QCOMPARE(twoSteps.getCollisionTimes(), std::size_t(1));
    }

    // A run drops a refused test step while a report on another thread reads the results
    // under the controller's delete lock (for reading): the step goes only once no reader
    // holds that lock (under ThreadSanitizer a step deleted under a reader is a race).
    void lastStepDeletedWhileAReportReadsTheResults_data()
    {
        QTest::addColumn<bool>("building");
        QTest::newRow("reading under the delete lock") << false;
        // A report builds its diagrams (and their scaling from the values) holding the
        // steps against passes, before it takes the delete lock.
        QTest::newRow("building its diagrams holding the steps") << true;
    }

    void lastStepDeletedWhileAReportReadsTheResults()
    {
        QFETCH(bool, building);
        const int Steps = 300;
        qel::collision::CollisionGroups groups(nullptr);
        // All steps exist before the second thread starts, so building them needs no lock.
        for (int i = 0; i < Steps; ++i) {
            groups.startNewCollisionForTimeT();
            groups.finishNewCollisionForTimeT();
        }
        int key = 0;
        qel::collision::CollisionGroupsMap map{{reinterpret_cast<const qel::scene::SceneElement *>(&key), &groups}};
        QReadWriteLock *results = qel::collision::Handler::getInstance()->getGuiDeleteLock();
        std::atomic<bool> done{false};
        // Makes exactly as many deletions as there are steps, which is why the count must be 0 at
        // the end.
        std::thread run([&map, &done] {
            for (int i = 0; i < Steps; ++i)
                TrajectoryCommand::deleteLastTimeStep(&map);
            done = true;
        });
        // Gathers the outcome instead of using QVERIFY in the loop. A failing QVERIFY returns at
        // once, and destroying a thread that was not joined ends the program.
        bool whole = true;
        while (!done.load()) {
            // Both guards are declared outside the branch so that the one taken lasts for the
            // whole pass of the loop. It is released at the end of each pass, which gives the
            // deleting thread its turn.
            std::unique_ptr<QReadLocker> reading;
            std::unique_lock<std::recursive_mutex> steps;
            if (building)
                steps = qel::collision::Handler::getInstance()->holdStepsBetweenPasses();
            else
                reading = std::make_unique<QReadLocker>(results);
            // Read under the same lock as the steps below, so count - 1 remains a valid index. The
            // count > 0 test keeps the unsigned subtraction from wrapping once everything is
            // deleted.
            const std::size_t count = groups.getCollisionTimes();
            // The last step a reader sees is there until it lets the lock go.
            for (int i = 0; i < 3 && count > 0; ++i)
                whole = whole && groups.getCollisionGroupTimeT(count - 1) != nullptr;
        }
        // Joined before any check that can return early.
        run.join();
        QVERIFY(whole);
        QCOMPARE(groups.getCollisionTimes(), std::size_t(0));
    }

private:
    // Lives as long as the test object, so the directory with the settings file outlasts every
    // test and is removed afterwards.
    QTemporaryDir m_Dir;
};

// Generates main(). The moc file is included below because the Q_OBJECT class is defined in this
// source file rather than in a header.
QTEST_MAIN(TestTrajectoryCommand)
#include "tst_trajectorycommand.moc"
