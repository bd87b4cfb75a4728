// A long scripted run of the whole program (every module from the build's plug-in folder):
// rounds of clearscene, two loadmodel, collision on, seven moves, a reference plane, a
// report, a trajectory, the contacts' export, a project saved and loaded again (every
// tenth round an indentation search on a small grid after the moves), each line
// handed over without waiting for the one before, so that elements are made and deleted
// (path elements among them, also by the scene tree's deferred deletions, on the
// application thread) while the round's other lines change the scene's element list on
// their threads. A round begins when the one before has ended. The run ends by itself,
// and the program still takes a round line by line afterwards. What the process holds stays
// flat once caches and pools have filled up: on an X screen too (a second test runs this
// one there), where every load and "clearscene" closes scene windows and opens others.
//
// QEL_LONG_RUN_ROUNDS sets the number of rounds (for longer runs by hand).
#include "bench/ProcStatus.h"
#include "launcher/QelProcess.h"
#include "launcher/gui/ProgramFixture.h"
#include "tests/Sanitized.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace programtest;

namespace {

const int DefaultRounds = 150;
/// Rounds before the first measure of the resident memory: caches, pools and the console
/// fill up to their size (fewer in a short run: half of its rounds).
const int WarmRounds = 60;
/// What the resident memory may grow by from the first measure to the end: a little for
/// the allocator's own ups and downs, and at most this much a round.
constexpr qint64 AllowedGrowthBytes = qint64(24) << 20;
constexpr qint64 AllowedGrowthPerRoundBytes = (qint64(1) << 20) / 16; // 1/16 MiB
/// A run that holds more than this has gone wrong: it stops before it takes the machine's
/// memory (it took gigabytes within a few rounds when closed windows stayed in the saves).
constexpr qint64 ResidentCeilingBytes = qint64(3) << 30;

double mebibytes(qint64 bytes)
{
    return double(bytes) / double(1 << 20);
}

qel::main::CommandProcessor *processor()
{
    return qel::main::CommandProcessor::getInstance();
}

/// Serves the application thread, as the program's event loop does, until at most `pending`
/// handed-over commands are left; false after limitMs.
bool serveUntilPendingAtMost(int pending, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (processor()->pendingCommands() > pending) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // What the program's event loop does besides: the objects handed to deleteLater go
        // (closed scene windows with their views; outside a running loop nothing else
        // deletes them).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace

class TestQelLongRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    QStringList m_Round;
    /// The search handed over after the moves in every tenth round.
    QString m_Search;

    QString quoted(const QString &name) const { return qel::main::ScriptLine::quote(m_Dir.filePath(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Dir.isValid());
        QVERIFY(writeBox(m_Dir.filePath(QStringLiteral("lower.ply")), -2, 0));
        QVERIFY(writeBox(m_Dir.filePath(QStringLiteral("upper.ply")), 1, 3));
        // No question waits for an answer: the documented answers are taken.
        qel::main::Overseer::setUnattended(true);
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));

        m_Round << QStringLiteral("clearscene")
                << QStringLiteral("loadmodel(%1,\"lower jaw\")").arg(quoted(QStringLiteral("lower.ply")))
                << QStringLiteral("loadmodel(%1,\"upper jaw\")").arg(quoted(QStringLiteral("upper.ply")))
                << QStringLiteral("setrealtimecollision(0,50)") << QStringLiteral("activatecollision");
        for (int i = 0; i < 7; ++i)
            m_Round << QStringLiteral("translate(\"upper jaw\",0,0,-0.15,0)");
        m_Round << QStringLiteral("addreferenceplane(\"lower jaw\",0,0,0,0,0,1)") << QStringLiteral("createreport")
                << QStringLiteral("starttrajectory(\"upper jaw\",0.1,[0,0,0.2,0,0,-0.2])")
                << QStringLiteral("exportcollisiondata(%1,1)").arg(quoted(QStringLiteral("contacts.csv")))
                << QStringLiteral("saveproject(%1)").arg(quoted(QStringLiteral("round.qelproject")))
                << QStringLiteral("loadproject(%1)").arg(quoted(QStringLiteral("round.qelproject")));
        // A few lattice points around the boxes, one direction.
        m_Search = QStringLiteral("startindentation([lower jaw,upper jaw],2,5,5,90,90,90,90,[0,0,1],1,30,0,0,1,0,0)");
    }

    void cleanupTestCase()
    {
        serveUntilPendingAtMost(0, 120000);
        stopProgram();
        qel::main::Overseer::setUnattended(false);
    }

    void roundsHandedOverWithoutWaiting()
    {
        const int rounds = qEnvironmentVariableIsSet("QEL_LONG_RUN_ROUNDS")
                               ? qEnvironmentVariableIntValue("QEL_LONG_RUN_ROUNDS")
                               : DefaultRounds;
        QElapsedTimer clock;
        clock.start();
        // The search follows the moves: a trajectory handed over beside it is refused, and
        // the other way round.
        int moves = 0;
        while (moves < m_Round.size() && !m_Round[moves].startsWith(QStringLiteral("addreferenceplane")))
            ++moves;
        QVERIFY(moves < m_Round.size());
        const int warm = qMin(WarmRounds, rounds / 2);
        qint64 warmResident = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < m_Round.size(); ++i) {
                if (i == moves && round % 10 == 9)
                    QVERIFY(qel::main::Overseer::getInstance()->executeNativeCommand(m_Search));
                QVERIFY2(qel::main::Overseer::getInstance()->executeNativeCommand(m_Round[i]), qPrintable(m_Round[i]));
            }
            // A guard against a run that never ends, not a speed measure.
            QVERIFY2(serveUntilPendingAtMost(0, 120000), qPrintable(QString::number(round)));
            const qint64 resident = bench::statusBytes("VmRSS");
#ifndef QEL_TEST_SANITIZED
            QVERIFY2(resident < ResidentCeilingBytes,
                     qPrintable(QStringLiteral("%1 MiB after round %2").arg(mebibytes(resident)).arg(round + 1)));
#endif
            if (round + 1 == warm) {
                warmResident = resident;
                qInfo("resident after round %d: %.1f MiB", round + 1, mebibytes(resident));
            } else if ((round + 1) % 250 == 0) {
                qInfo("resident after round %d: %.1f MiB", round + 1, mebibytes(resident));
            }
        }
        QVERIFY(serveUntilPendingAtMost(0, 120000));
        qInfo("%d rounds of %d lines in %lld ms", rounds, int(m_Round.size()), clock.elapsed());
        if (warm > 0 && rounds > warm) {
            const qint64 grown = bench::statusBytes("VmRSS") - warmResident;
            qInfo("resident grew by %.1f MiB from round %d to round %d: %.4f MiB a round", mebibytes(grown), warm,
                  rounds, mebibytes(grown) / (rounds - warm));
#ifndef QEL_TEST_SANITIZED
            // The sanitizers keep shadow memory and histories of their own that grow with the run.
            QVERIFY2(grown <= AllowedGrowthBytes + AllowedGrowthPerRoundBytes * (rounds - warm),
                     qPrintable(QStringLiteral("the run grew by %1 MiB from round %2 to round %3")
                                    .arg(mebibytes(grown))
                                    .arg(warm)
                                    .arg(rounds)));
#endif
        }

        // The program still takes a round line by line, to its end.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(qel::main::Overseer::getInstance()->executeNativeCommand(m_Round[i]));
            QVERIFY(serveUntilPendingAtMost(0, 120000));
        }
        const auto scene = qel::scene::GlobalScene::get();
        QVERIFY(scene->getSceneElement(QStringLiteral("lower jaw")));
        QVERIFY(scene->getSceneElement(QStringLiteral("upper jaw")));
        QVERIFY(!scene->isStructureLocked());
    }
};

QTEST_MAIN(TestQelLongRun)
#include "tst_qellongrun.moc"
