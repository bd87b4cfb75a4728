/*
 * Drives the running program through script lines and menu entries and checks the outcome in the
 * scene, the console and the files written. One long test carries state from stage to stage: the
 * points exported after the run are the reference for those exported after the load, and the
 * loaded trajectory is what the play-back moves along. Most stages go through run(), which returns
 * after a wait for idle, so the next check sees finished work.
 */
#include "ProgramFixture.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

using namespace programtest;

namespace {

// Fetched afresh at each use, so no check holds on to a scene pointer across a clear or a load.
qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

// QVERIFY returns from this helper only: on a timeout the test is marked failed, but the caller's
// next lines still run.
void idle()
{
    QVERIFY(programtest::waitUntilIdle(120000));
}

/// Runs the script line as the script runner does and waits until nothing runs.
void run(const QString &line)
{
    // The result is not looked at, so a line that fails shows only through the checks that follow
    // it.
    qel::main::Overseer::getInstance()->executeNativeCommand(line);
    idle();
}

QString quoted(const QString &path)
{
    return qel::main::ScriptLine::quote(path);
}

/// The number lines of a point file (its header holds the time it was written).
QStringList pointLines(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened gives the same empty list as one with nothing but header lines,
    // so callers must check the size before comparing two lists.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            lines << line;
    return lines;
}

QString upperPose()
{
    // Without the element the pose is an empty string, so polling can go on while no upper jaw is
    // there.
    const qel::scene::SceneElement::Handle upper = scene()->getSceneElement(QStringLiteral("upper jaw"));
    if (!upper)
        return QString();
    const auto &m = *upper->getTransformMatrix();
    return QStringLiteral("%1 %2 %3").arg(m[12]).arg(m[13]).arg(m[14]);
}

} // namespace

/// A trajectory of the sample jaws through the whole program, by script lines: run, point
/// file and essentials written, saved, cleared, loaded (the same points again) and played
/// back until a change of the results ends the play-back.
class TestProgramTrajectory : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    QString file(const char *name) const { return m_Dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    void cleanupTestCase() { stopProgram(); }

    void runSaveClearLoadPlayBack()
    {
        run(QStringLiteral("loadmodel(%1,\"lower jaw\")").arg(quoted(sample("lower-jaw.ply"))));
        run(QStringLiteral("loadmodel(%1,\"upper jaw\")").arg(quoted(sample("upper-jaw.ply"))));
        run(QStringLiteral("setrealtimecollision(0,50)"));
        run(QStringLiteral("activatecollision"));
        run(QStringLiteral("translate(\"upper jaw\",0,0,-3.2,0)"));
        // Counted before the start, so the search below covers only lines the trajectory adds.
        const int console = consoleLineCount();
        run(QStringLiteral("starttrajectory(\"upper jaw\",0.05,[0,0,9.3,0,0,9.06])"));
        QTRY_VERIFY_WITH_TIMEOUT(consoleLines(console).join(QLatin1Char('\n')).contains(QStringLiteral("accepted steps")),
                                 60000);

        run(QStringLiteral("exportpoints(%1)").arg(quoted(file("run.txt"))));
        const QStringList points = pointLines(file("run.txt"));
        // Guards the comparison after the load: two empty lists would be equal and prove nothing.
        QVERIFY2(points.size() >= 2, qPrintable(points.join(QLatin1Char('|'))));
        run(QStringLiteral("saveessentials(%1)").arg(quoted(file("essentials.csv"))));
        QFile essentials(file("essentials.csv"));
        QVERIFY(essentials.open(QIODevice::ReadOnly));
        QVERIFY(essentials.readLine().startsWith("Timestep,Model,Triangles,Area"));
        run(QStringLiteral("saveproject(%1)").arg(quoted(file("trajectory.qelproject"))));
        QVERIFY(QFileInfo::exists(file("trajectory.qelproject")));

        scene()->setChanged(false);
        run(QStringLiteral("clearscene"));
        QTRY_VERIFY(scene()->isClean());
        // Each export gets a file name of its own, so a file left by an earlier stage cannot stand
        // in for this one.
        run(QStringLiteral("exportpoints(%1)").arg(quoted(file("cleared.txt"))));
        QVERIFY(!QFileInfo::exists(file("cleared.txt"))); // nothing to export

        run(QStringLiteral("loadproject(%1)").arg(quoted(file("trajectory.qelproject"))));
        QTRY_VERIFY(scene()->getSceneElement(QStringLiteral("upper jaw")));
        run(QStringLiteral("exportpoints(%1)").arg(quoted(file("loaded.txt"))));
        QCOMPARE(pointLines(file("loaded.txt")), points);

        // The menu entries follow: the hidden path's entry offers to show it, the mode
        // entries the mode chosen from the menu.
        run(QStringLiteral("hidescenetrajectorypath"));
        QAction *show = entry(QStringLiteral("Shows trajectory path"));
        QVERIFY(show);
        QVERIFY(show->isChecked());
        QVERIFY(show->isEnabled());
        for (const char *caption : {"Export calculated points", "Import calculated points", "Add point to path",
                                    "Add triangle", "Play trajectory path", "Shows trajectory path"}) {
            QAction *action = entry(QString::fromLatin1(caption));
            // The pointer is tested before the icon is asked for, so a missing entry fails with
            // its caption instead of crashing.
            QVERIFY2(action && !action->icon().isNull(), caption);
        }
        // Both modes are chosen in turn, so at least one switch really happens whichever was
        // checked at the start.
        entry(QStringLiteral("Advanced mode"))->trigger();
        idle();
        QTRY_VERIFY(entry(QStringLiteral("Advanced mode"))->isChecked());
        QVERIFY(!entry(QStringLiteral("Simple mode"))->isChecked());
        entry(QStringLiteral("Simple mode"))->trigger();
        idle();
        QTRY_VERIFY(entry(QStringLiteral("Simple mode"))->isChecked());
        QVERIFY(!entry(QStringLiteral("Advanced mode"))->isChecked());

        // Play-back moves the upper jaw through the steps until the results change.
        QSet<QString> poses;
        // Not through run(), whose wait for idle would hold the test until the play-back was over.
        qel::main::Overseer::getInstance()->executeNativeCommand(QStringLiteral("playtrajectory(20,1)"));
        // Each poll adds the current pose and then counts: a jaw at rest keeps the set at 1, and
        // the first different pose makes it 2. The outer parentheses keep the comma expression a
        // single macro argument.
        QTRY_VERIFY_WITH_TIMEOUT((poses.insert(upperPose()), poses.size() >= 2), 60000);
        // A wait of zero must fail here, which shows that the play-back is still running when
        // clearpoints arrives.
        QVERIFY(!qel::main::CommandProcessor::getInstance()->waitForIdle(0));
        run(QStringLiteral("clearpoints"));
        run(QStringLiteral("exportpoints(%1)").arg(quoted(file("after.txt"))));
        QVERIFY(!QFileInfo::exists(file("after.txt")));
    }
};

// Provides the application object that the windows and menu actions need; the moc file is included
// because the Q_OBJECT class is defined in this source.
QTEST_MAIN(TestProgramTrajectory)
#include "tst_programtrajectory.moc"
