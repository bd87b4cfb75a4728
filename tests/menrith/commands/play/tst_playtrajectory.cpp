// "playtrajectory" on the controller's results: refusals, the steps it shows from the shown
// one on, one play-back at a time, and the ways it ends (a change of the results or the mode,
// an abort while paused) without waiting for its pause or its delay.
#include "CapturedLog.h"
#include "RunScriptLine.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kestovar/controller/Handler.h"
#include "menrith/commands/play/PlayTrajectory.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Lets the test data tables carry this type through addColumn and QFETCH.
Q_DECLARE_METATYPE(std::vector<quint64>)

using qel::commands::trajectory::PlayTrajectory;
using qel::trajectory::TrajectoryHandler;

namespace {

TrajectoryHandler *controller()
{
    return TrajectoryHandler::getInstance();
}

// Puts n points on the x axis at 0, 1, 2 and so on, with 1 as fourth coordinate. With n = 0 the
// list is empty, which clears the results.
void fillSimple(size_t n)
{
    qel::trajectory::PointList points;
    for (size_t i = 0; i < n; ++i)
        points.push_back({double(i), 0, 0, 1});
    controller()->getTrajectoryInfo()->setPoints(&points);
}

// Parses the line without executing it, so a test can set clock, pause or repetition first. The
// caller owns the command; the pointer is null if the line gave another type.
std::unique_ptr<PlayTrajectory> make(const QString &line)
{
    auto *command = dynamic_cast<PlayTrajectory *>(qel::main::SimpleCommandInterpreter::interpret(line));
    return std::unique_ptr<PlayTrajectory>(command);
}

/// A play-back running in a thread of its own, as the processor runs it.
struct Player
{
    // An exception leaving a std::thread function would terminate the program, so it is swallowed
    // here. ended is set either way, which means it tells that execute() returned, not that it
    // succeeded.
    explicit Player(PlayTrajectory *command)
        : thread([this, command] {
              try {
                  command->execute();
              } catch (...) {
              }
              ended = true;
          })
    {
    }
    // Destroying a joinable thread would terminate the program. The join waits as long as the
    // play-back runs, so a test has to end it first, and the command has to outlive the player.
    ~Player()
    {
        if (thread.joinable())
            thread.join();
    }
    // Declared before the thread because members are initialised in this order: the thread starts
    // in the constructor and may write the flag at once.
    std::atomic<bool> ended{false};
    std::thread thread;
};

} // namespace

class TestPlayTrajectory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { controller(); }

    void cleanupTestCase()
    {
        TrajectoryHandler::destroyInstance();
        qel::collision::Handler::destroyInstance();
    }

    // Runs before each test and data row, since several tests leave another mode or step count
    // behind. The refusals count on the three steps set here.
    void init()
    {
        controller()->switchMode(TrajectoryHandler::SIMPLE);
        fillSimple(3);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        // Steps are numbered 0 to 2, so a skip of 3 is the first value refused.
        QTest::newRow("skip as large as the steps") << "playtrajectory(0,3)" << "Skip is larger then available positions.";
        QTest::newRow("negative skip") << "playtrajectory(0,-1)" << "Skip is larger then available positions.";
        // A single argument is the duration of a whole pass in seconds: 0.002 s is 2 ms, and
        // divided among 3 steps that gives 0.666667 ms each, below the 1 ms limit.
        QTest::newRow("steps under a millisecond") << "playtrajectory(0.002)" << "Delay of 0.666667 ms is too small";
    }

    void refusals()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        testsupport::CapturedLog log;
        const QString failure = testsupport::runScriptLine(line);
        QVERIFY2(failure.contains(message), qPrintable(failure));
        // A line refused before anything plays carries no note about the play-back.
        QVERIFY2(!failure.contains(QStringLiteral("Nobody can stop")), qPrintable(failure));
        QVERIFY(!log.sink->contains(QStringLiteral("Nobody can stop the play-back")));
        QVERIFY(!PlayTrajectory::running());
        QCOMPARE(controller()->getTrajectoryInfo()->getPosition(), quint64(0));
    }

    void nothingToPlayFailsItsLine()
    {
        // Emptied results: the line says there are no steps, in either mode.
        fillSimple(0);
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("playtrajectory(1)")),
                 QStringLiteral("There are no trajectory steps to play"));
        // With no steps a skip of 0 is already as large as the count, yet the message must name
        // the missing steps, not the skip.
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("playtrajectory(0,0)")),
                 QStringLiteral("There are no trajectory steps to play"));
        fillSimple(3);
        controller()->switchMode(TrajectoryHandler::NEITHER);
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("playtrajectory(0,1)")),
                 QStringLiteral("There is no trajectory result selected to play"));
    }

    void whereNobodyCanStopItThePlayBackPlaysOnce_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::vector<quint64>>("shown");
        QTest::newRow("every step") << "playtrajectory(5,1)" << std::vector<quint64>{1, 2, 3};
        QTest::newRow("a skip of 0 steps by 1") << "playtrajectory(5,0)" << std::vector<quint64>{1, 2, 3};
        // From step 1 a skip of 2 leads to 3; the next would be 5, past the last step 3, so the
        // pass ends there instead of wrapping.
        QTest::newRow("every second step") << "playtrajectory(5,2)" << std::vector<quint64>{1, 3};
    }
    void whereNobodyCanStopItThePlayBackPlaysOnce()
    {
        // This test runs without a screen: nobody could stop an endless play-back.
        QVERIFY(qel::main::Overseer::isUnattended());
        QFETCH(QString, line);
        QFETCH(std::vector<quint64>, shown);
        fillSimple(4);
        controller()->getTrajectoryInfo()->setPosition(1);
        std::unique_ptr<PlayTrajectory> command = make(line);
        std::vector<quint64> seen;
        // Time stands still and the wait only notes the step being shown. Each step is followed by
        // one wait, the last one included, so the notes list exactly what was played.
        command->setClock([] { return 0.0; }, [&](qint64) { seen.push_back(controller()->getTrajectoryInfo()->getPosition()); });
        command->execute();
        QCOMPARE(seen, shown);
    }

    void playsFromTheShownStepAndWraps()
    {
        fillSimple(4);
        controller()->getTrajectoryInfo()->setPosition(2);
        std::unique_ptr<PlayTrajectory> command = make(QStringLiteral("playtrajectory(5,1)"));
        // Without a screen the play-back would stop at the end of the list, and the wrap to step 0
        // could not be seen.
        command->setPlaysOnce(false);
        std::vector<quint64> shown;
        std::vector<int> progress;
        PlayTrajectory *raw = command.get();
        command->setClock([] { return 0.0; },
                          [&](qint64 ms) {
                              QCOMPARE(ms, qint64(5));
                              shown.push_back(controller()->getTrajectoryInfo()->getPosition());
                              progress.push_back(raw->getProcessed());
                              // Nothing else ends this endless play-back, so the fifth wait aborts
                              // it.
                              if (shown.size() == 5)
                                  raw->abort();
                          });
        command->execute();
        QCOMPARE(shown, (std::vector<quint64>{2, 3, 0, 1, 2}));
        // Progress is the shown step as a percentage of the count: step 2 of 4 gives 50, step 3
        // gives 75, and it drops to 0 on the wrap.
        QCOMPARE(progress, (std::vector<int>{50, 75, 0, 25, 50}));
        QVERIFY(!PlayTrajectory::running());
    }

    void aChangeEndsTheRunningPlayBackAndASecondReturnsAtOnce()
    {
        std::unique_ptr<PlayTrajectory> first = make(QStringLiteral("playtrajectory(86400000,1)")); // a day a step
        first->setPlaysOnce(false);
        Player player(first.get());
        // Waits until the first play-back is registered; otherwise the second could get in ahead
        // of it and be accepted.
        QTRY_VERIFY_WITH_TIMEOUT(PlayTrajectory::running() == first.get(), 30000);
        std::unique_ptr<PlayTrajectory> second = make(QStringLiteral("playtrajectory(0,0)"));
        // Refused: it would show step 0 for ever if it ran.
        QVERIFY_EXCEPTION_THROWN(second->execute(), qel::Exception);
        QCOMPARE(PlayTrajectory::running(), first.get());
        QVERIFY(!player.ended.load());

        // The first play-back is in the middle of a day-long wait, so it can only end in time if
        // the mode change interrupts that wait.
        controller()->switchMode(TrajectoryHandler::ADVANCED);
        QTRY_VERIFY_WITH_TIMEOUT(player.ended.load(), 30000);
        QVERIFY(!PlayTrajectory::running());
        // Advanced mode without triangles: the menu entry is off.
        QVERIFY(second->isDisabled());
    }

    void anAbortWhilePausedEndsThePlayBack()
    {
        std::unique_ptr<PlayTrajectory> command = make(QStringLiteral("playtrajectory(0,1)"));
        command->setPlaysOnce(false);
        // Paused before the thread starts, so the play-back never gets to run freely, even with a
        // delay of 0.
        command->setPaused(true);
        Player player(command.get());
        QTRY_VERIFY_WITH_TIMEOUT(PlayTrajectory::running() == command.get(), 30000);
        // Gives a play-back that ignores the pause time to end before the check that it is still
        // there.
        QTest::qWait(50);
        QVERIFY(!player.ended.load());
        command->abort();
        QTRY_VERIFY_WITH_TIMEOUT(player.ended.load(), 30000);
    }

    void theEntryFollowsTheResults()
    {
        PlayTrajectory command;
        // init() left three steps in simple mode, so a new command starts out enabled. The changes
        // below reach it without any call on the command itself.
        QVERIFY(!command.isDisabled());
        fillSimple(0);
        QVERIFY(command.isDisabled());
        testsupport::CapturedLog log;
        controller()->switchMode(TrajectoryHandler::NEITHER);
        QVERIFY(log.sink->contains(QStringLiteral("Unknown Mode 255")));
        QVERIFY(command.isDisabled());
    }
};

QTEST_MAIN(TestPlayTrajectory)
#include "tst_playtrajectory.moc"
