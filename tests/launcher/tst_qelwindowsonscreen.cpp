// Scene windows in a script run of the built program on an X screen (the xcb platform, as a
// user runs it): each line runs once the one before has ended, so a window a line closes must
// be gone from what the next line counts and saves, though the event loop has not yet
// destroyed it. Every project the script saves is read back for its windows.
#include "QelProcess.h"

#include "kernel/main/script/ScriptLine.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

/// The "window" entries of a project's scene tree; -1 when the tree cannot be read.
int windowsIn(const QString &project)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("xOf"), project, QStringLiteral("scenetree.xml")});
    if (!tar.waitForFinished(60000) || tar.exitCode() != 0)
        return -1;
    return tar.readAllStandardOutput().count("<window ");
}

} // namespace

class TestQelWindowsOnScreen : public QObject
{
    Q_OBJECT
private slots:
    void closedWindowsAreNeitherCountedNorSaved();
    void aProjectSavedWithoutAScreenOpensAWindow();
};

// A model, its project saved and loaded, the scene cleared and another model loaded: the second
// model opens a window of its own (no window is open after "clearscene"), and every save holds
// the one window that is open, also after a load of such a project.
void TestQelWindowsOnScreen::closedWindowsAreNeitherCountedNorSaved()
{
    QEL_REQUIRE_PROGRAM_ON_SCREEN();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto quoted = [&folder](const QString &name) { return qel::main::ScriptLine::quote(folder.filePath(name)); };
    const auto sampleScan = [](const char *name) {
        return qel::main::ScriptLine::quote(qelSource() + QStringLiteral("/samples/") + QLatin1String(name));
    };
    const QStringList projects = {QStringLiteral("first.qelproject"), QStringLiteral("second.qelproject"),
                                  QStringLiteral("second again.qelproject")};
    const QStringList script = {
        QStringLiteral("loadmodel(%1,\"lower jaw\")").arg(sampleScan("lower-jaw.ply")),
        QStringLiteral("saveproject(%1)").arg(quoted(projects[0])),
        QStringLiteral("loadproject(%1)").arg(quoted(projects[0])),
        QStringLiteral("clearscene"),
        QStringLiteral("loadmodel(%1,\"upper jaw\")").arg(sampleScan("upper-jaw.ply")),
        QStringLiteral("saveproject(%1)").arg(quoted(projects[1])),
        QStringLiteral("loadproject(%1)").arg(quoted(projects[1])),
        QStringLiteral("saveproject(%1)").arg(quoted(projects[2])),
    };
    QProcess program;
    QVERIFY(startQelScriptOnScreen(&program, folder.path(), QStringLiteral("windows.qelscript"), script));
    // A guard against a program that never ends, not a speed measure.
    const bool ended = program.waitForFinished(300000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY(ended);
    for (const QString &project : projects) {
        const int windows = windowsIn(folder.filePath(project));
        QVERIFY2(windows == 1, qPrintable(QStringLiteral("%1 holds %2 windows").arg(project).arg(windows)));
    }
}

// A project saved by a run without a screen holds no window: loaded on a screen, its model is
// shown in a window opened for it, as a loaded model is (the project saved next holds it).
void TestQelWindowsOnScreen::aProjectSavedWithoutAScreenOpensAWindow()
{
    QEL_REQUIRE_PROGRAM_ON_SCREEN();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString headless = folder.filePath(QStringLiteral("headless.qelproject"));
    const QString again = folder.filePath(QStringLiteral("on screen.qelproject"));
    const QelRun saved = runQelScript(
        folder.path(), QStringLiteral("loadmodel(%1,\"lower jaw\")\nsaveproject(%2)\n")
                           .arg(qel::main::ScriptLine::quote(qelSource() + QStringLiteral("/samples/lower-jaw.ply")),
                                qel::main::ScriptLine::quote(headless)));
    QVERIFY2(saved.finished && saved.exitCode == 0, qPrintable(saved.errors));
    QCOMPARE(windowsIn(headless), 0);

    QProcess program;
    QVERIFY(startQelScriptOnScreen(&program, folder.path(), QStringLiteral("load.qelscript"),
                                   {QStringLiteral("loadproject(%1)").arg(qel::main::ScriptLine::quote(headless)),
                                    QStringLiteral("saveproject(%1)").arg(qel::main::ScriptLine::quote(again))}));
    // A guard against a program that never ends, not a speed measure.
    const bool ended = program.waitForFinished(300000);
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY(ended);
    QCOMPARE(windowsIn(again), 1);
}

QTEST_MAIN(TestQelWindowsOnScreen)
#include "tst_qelwindowsonscreen.moc"
