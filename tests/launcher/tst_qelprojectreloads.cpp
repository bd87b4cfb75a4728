// A day's loads in the windows: the built program on an X screen (the xcb platform, as a
// user runs it) loads a model and then a saved project of two models over it, a few hundred
// times, each line of its script on a command thread while the scene view draws. Every such
// load replaces the scene's root, whose view makes its GL objects again. What the program holds after the last
// round stays within a few MiB of what it held after the first ones.
//
// A long test (labelled "long"). QEL_PROJECT_RELOAD_ROUNDS sets the number of rounds.
#include "QelProcess.h"

#include "kernel/main/script/ScriptLine.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const int DefaultRounds = 200;
/// Rounds before the first measure: caches, pools and the console fill up to their size.
const int WarmRounds = 20;
/// What the program's resident memory may still grow by from the first measure to the last
/// (it grew by about 1 MiB a round when every load kept the old root's GL objects).
constexpr qint64 AllowedGrowthBytes = qint64(24) << 20;

/// A field of the process's /proc status in bytes ("VmRSS"); -1 when it cannot be read.
qint64 statusBytes(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

/// Waits until the file exists while the program runs; false when it ended or after limitMs.
bool waitForFile(QProcess &program, const QString &fileName, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!QFile::exists(fileName)) {
        if (program.state() != QProcess::Running || deadline.hasExpired())
            return false;
        program.waitForFinished(50);
    }
    return true;
}

} // namespace

class TestQelProjectReloads : public QObject
{
    Q_OBJECT
private slots:
    void projectLoadedOverAModelKeepsNothing();
};

void TestQelProjectReloads::projectLoadedOverAModelKeepsNothing()
{
    QEL_REQUIRE_PROGRAM_ON_SCREEN();
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const int rounds = qEnvironmentVariableIsSet("QEL_PROJECT_RELOAD_ROUNDS")
                           ? qMax(WarmRounds + 1, qEnvironmentVariableIntValue("QEL_PROJECT_RELOAD_ROUNDS"))
                           : DefaultRounds;
    const auto quoted = [&folder](const QString &name) { return qel::main::ScriptLine::quote(folder.filePath(name)); };
    const QString lower = qel::main::ScriptLine::quote(qelSource() + QStringLiteral("/samples/lower-jaw.ply"));
    const QString upper = qel::main::ScriptLine::quote(qelSource() + QStringLiteral("/samples/upper-jaw.ply"));

    // The project of two models, saved by a run without a screen: it holds no scene window,
    // so each load of it on a screen replaces the view as well as the scene's root.
    const QelRun saved = runQelScript(folder.path(), QStringLiteral("loadmodel(%1,\"lower jaw\")\nloadmodel(%2,\"upper jaw\")\n"
                                                                    "saveproject(%3)\n")
                                                         .arg(lower, upper, quoted(QStringLiteral("two jaws.qelproject"))));
    QVERIFY2(saved.finished && QFile::exists(folder.filePath(QStringLiteral("two jaws.qelproject"))),
             qPrintable(saved.lines.join('\n')));

    // The script saves a project as a mark where the memory is read: after the warm rounds
    // and after the last.
    QStringList script;
    for (int round = 0; round < rounds; ++round) {
        script << QStringLiteral("loadmodel(%1,\"lower jaw\")").arg(lower)
               << QStringLiteral("loadproject(%1)").arg(quoted(QStringLiteral("two jaws.qelproject")));
        if (round == WarmRounds - 1)
            script << QStringLiteral("saveproject(%1)").arg(quoted(QStringLiteral("warm.qelproject")));
    }
    script << QStringLiteral("saveproject(%1)").arg(quoted(QStringLiteral("last.qelproject")));
    // The run ends by itself after its script (--quit: nobody answers questions, such as
    // whether to drop the loaded model): a few more rounds while the last measure is read.
    for (int round = 0; round < 10; ++round)
        script << QStringLiteral("loadmodel(%1,\"lower jaw\")").arg(lower)
               << QStringLiteral("loadproject(%1)").arg(quoted(QStringLiteral("two jaws.qelproject")));
    QProcess program;
    QVERIFY(startQelScriptOnScreen(&program, folder.path(), QStringLiteral("reloads.qelscript"), script));
    const auto end = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning)
            program.kill();
        program.waitForFinished();
    });

    // Guards against a program that never gets there, not speed measures.
    QVERIFY(waitForFile(program, folder.filePath(QStringLiteral("warm.qelproject")), 300000));
    const qint64 first = statusBytes(program.processId(), "VmRSS");
    QVERIFY(waitForFile(program, folder.filePath(QStringLiteral("last.qelproject")), 1800000));
    const qint64 last = statusBytes(program.processId(), "VmRSS");
    QVERIFY(first > 0 && last > 0);
    qInfo("resident after %d rounds %lld MiB, after %d rounds %lld MiB", WarmRounds, first >> 20, rounds, last >> 20);
    QVERIFY2(last - first < AllowedGrowthBytes, qPrintable(QStringLiteral("the program grew by %1 MiB in %2 loads of the project")
                                                              .arg((last - first) >> 20)
                                                              .arg(rounds - WarmRounds)));
}

QTEST_MAIN(TestQelProjectReloads)
#include "tst_qelprojectreloads.moc"
