#include "harrowby/ProjectSettings.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandDescriptor.h"
#include "kestovar/groups/CollisionGroups.h"
#include "menrith/commands/TrajectoryCommand.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using qel::commands::trajectory::TrajectoryCommand;
using Vector4 = TrajectoryCommand::Vector4;

namespace {

// Opens the base's protected parts to the test.
class Probe : public TrajectoryCommand
{
public:
    Probe() : TrajectoryCommand(new qel::main::CommandDescriptor(QStringLiteral("probe"), QStringLiteral("trajectoryprobe")), nullptr)
    {
        settingsChanged(nullptr);
    }
    void execute() override {}
    using TrajectoryCommand::calculatePointBasedOnRotation;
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

const qel::scene::CFaceO *face(int i)
{
    static const char storage[4] = {};
    return reinterpret_cast<const qel::scene::CFaceO *>(storage + i);
}

} // namespace

class TestTrajectoryCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        qputenv("QEL_SETTINGS_FILE", m_Dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    }

    void init() { qel::project::ProjectSettings::getInstance()->reset(); }

    void defaults()
    {
        Probe p;
        QCOMPARE(p.m_Approximation, true);
        QCOMPARE(p.m_ApproximationValue, 5);
        QCOMPARE(p.m_DeflectAngleLimitation, true);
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
        p.settingsChanged(nullptr);
        QCOMPARE(p.m_SignalOnFinish, true);
    }

    void nonNumericSettingReadsZero()
    {
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("settings/degreesteps"), "many");
        Probe p;
        QCOMPARE(p.m_DegreeSteps, 0);
    }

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
        QCOMPARE(p.calculatePointBasedOnRotation(from, towards, 10), Vector4(6, 8, 0, 1));
        QCOMPARE(p.calculatePointBasedOnRotation(from, from, 10), from);

        qel::math::Vector<float, 3> axis(0, 0, 1);
        double angle = M_PI / 2;
        QCOMPARE(p.rotate(axis, Vector4(0, 0, 0, 1), Vector4(1, 0, 0, 1), angle), Vector4(0, -1, 0, 1));

        const Vector4 o(0, 0, 0, 1), x(1, 0, 0, 1);
        QVERIFY(p.checkIfPointIsBehindTargetPlane(o, o, x, Vector4(0.5, 7, 0, 1)));
        QVERIFY(!p.checkIfPointIsBehindTargetPlane(o, o, x, Vector4(0, 7, 0, 1)));
        QVERIFY(!p.checkIfPointIsBehindTargetPlane(o, o, x, Vector4(-1, 0, 0, 1)));
    }

    void deleteLastTimeStep()
    {
        qel::collision::CollisionGroupsMap empty;
        TrajectoryCommand::deleteLastTimeStep(&empty);
        // A model without steps is skipped instead of deleting step "-1".
        qel::collision::CollisionGroups noSteps(nullptr);
        qel::collision::CollisionGroups twoSteps(nullptr);
        for (int i = 0; i < 2; ++i) {
            twoSteps.startNewCollisionForTimeT();
            twoSteps.finishNewCollisionForTimeT();
        }
        int a = 0, b = 0;
        qel::collision::CollisionGroupsMap map{{reinterpret_cast<const qel::scene::SceneElement *>(&a), &noSteps},
                                               {reinterpret_cast<const qel::scene::SceneElement *>(&b), &twoSteps}};
        TrajectoryCommand::deleteLastTimeStep(&map);
        QCOMPARE(noSteps.getCollisionTimes(), std::size_t(0));
        QCOMPARE(twoSteps.getCollisionTimes(), std::size_t(1));
    }

private:
    QTemporaryDir m_Dir;
};

QTEST_MAIN(TestTrajectoryCommand)
#include "tst_trajectorycommand.moc"
