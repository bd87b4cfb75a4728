// The play-back's stepping on a clock of the test's own: which steps are shown, how long it
// waits, wrapping, the duration rule keeping a pass to its plan, pauses, and aborts that end
// a pause or a wait at once.
#include "menrith/commands/play/PlaybackLoop.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using qel::commands::trajectory::PlaybackLoop;

namespace {

/// A scene of count steps whose showing costs cost ms; the loop is aborted after limit steps.
struct FakeScene
{
    size_t count = 5;
    double cost = 0.0;
    size_t limit = 12;
    double clock = 0.0;
    std::vector<quint64> shown;
    std::vector<double> shownAt;
    std::vector<qint64> sleeps;
    std::function<void(PlaybackLoop &)> onShow;
    std::unique_ptr<PlaybackLoop> loop;

    PlaybackLoop &make()
    {
        PlaybackLoop::Hooks hooks;
        hooks.count = [this] { return count; };
        hooks.show = [this](quint64 n) {
            shown.push_back(n);
            shownAt.push_back(clock);
            clock += cost;
            if (onShow)
                onShow(*loop);
            if (shown.size() >= limit)
                loop->abort();
        };
        hooks.now = [this] { return clock; };
        hooks.sleep = [this](qint64 ms) {
            sleeps.push_back(ms);
            clock += double(ms);
        };
        loop.reset(new PlaybackLoop(hooks));
        return *loop;
    }
};

using Steps = std::vector<quint64>;

} // namespace

class TestPlaybackLoop : public QObject
{
    Q_OBJECT

private slots:
    void delaySteps_data()
    {
        QTest::addColumn<quint64>("start");
        QTest::addColumn<int>("delay");
        QTest::addColumn<quint64>("skip");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<std::vector<qint64>>("sleeps");
        QTest::newRow("from the shown step, wrapping to 0")
            << quint64(3) << 7 << quint64(1) << Steps{3, 4, 0, 1, 2, 3} << std::vector<qint64>(6, 7);
        QTest::newRow("skipping, past the end to 0")
            << quint64(2) << 1 << quint64(2) << Steps{2, 4, 0, 2, 4, 0} << std::vector<qint64>(6, 1);
        QTest::newRow("skip 0 shows one step") << quint64(1) << 1 << quint64(0) << Steps{1, 1, 1, 1, 1, 1}
                                               << std::vector<qint64>(6, 1);
        QTest::newRow("no delay, no wait") << quint64(0) << 0 << quint64(1) << Steps{0, 1, 2, 3, 4, 0}
                                           << std::vector<qint64>();
        QTest::newRow("a negative delay is no wait") << quint64(0) << -5 << quint64(1) << Steps{0, 1, 2, 3, 4, 0}
                                                     << std::vector<qint64>();
        QTest::newRow("a start beyond the list begins at 0")
            << ~quint64(0) << 0 << quint64(1) << Steps{0, 1, 2, 3, 4, 0} << std::vector<qint64>();
    }

    void delaySteps()
    {
        QFETCH(quint64, start);
        QFETCH(int, delay);
        QFETCH(quint64, skip);
        QFETCH(Steps, steps);
        QFETCH(std::vector<qint64>, sleeps);
        FakeScene scene;
        scene.limit = steps.size();
        scene.make().runDelay(start, delay, skip);
        QCOMPARE(scene.shown, steps);
        QCOMPARE(scene.sleeps, sleeps);
    }

    void anEmptiedListEndsThePlayBack()
    {
        FakeScene scene;
        scene.onShow = [&scene](PlaybackLoop &) {
            if (scene.shown.size() == 3)
                scene.count = 0;
        };
        scene.make().runDelay(0, 1, 1);
        QCOMPARE(scene.shown, (Steps{0, 1, 2}));
        FakeScene empty;
        empty.count = 0;
        empty.make().runDuration(0, 10.0);
        QVERIFY(empty.shown.empty());
    }

    void aSceneAsFastAsThePlanIsShownStepByStep()
    {
        FakeScene scene;
        scene.count = 50;
        scene.limit = 50;
        scene.make().runDuration(0, 20.0);
        Steps expected(50);
        for (quint64 i = 0; i < 50; ++i)
            expected[i] = i;
        QCOMPARE(scene.shown, expected);
        // Every step waits its 20 ms: one pass takes the duration asked for.
        QCOMPARE(scene.sleeps, std::vector<qint64>(50, 20));
        QCOMPARE(scene.clock, 1000.0);
    }

    void aSlowSceneSkipsStepsToKeepThePass()
    {
        FakeScene scene;
        scene.count = 100;
        scene.cost = 35.0; // showing a step takes longer than the 10 ms planned for it
        scene.limit = 1000;
        std::vector<double> passes;
        scene.onShow = [&](PlaybackLoop &loop) {
            const size_t i = scene.shown.size() - 1;
            if (i > 0 && scene.shown[i] < scene.shown[i - 1]) {
                passes.push_back(scene.shownAt[i]);
                if (passes.size() == 3)
                    loop.abort();
            }
        };
        scene.make().runDuration(0, 10.0);
        QCOMPARE(passes.size(), size_t(3));
        // Passes of one second (planned) while a step alone costs 35 ms: about 30 steps shown.
        for (size_t p = 1; p < passes.size(); ++p)
            QVERIFY2(passes[p] - passes[p - 1] <= 1000.0 + 2 * 35.0,
                     qPrintable(QString::number(passes[p] - passes[p - 1])));
        QVERIFY(scene.shown.size() < 3 * 40);
    }

    void aPauseRestartsThePlanAtTheShownStep()
    {
        FakeScene scene;
        scene.count = 100;
        scene.limit = 8;
        scene.onShow = [&scene](PlaybackLoop &loop) {
            if (scene.shown.size() == 3) {
                // Paused and resumed while step 2 is shown; the pause lasts 5 s.
                loop.setPaused(true);
                scene.clock += 5000.0;
                loop.setPaused(false);
            }
        };
        scene.make().runDuration(0, 10.0);
        // Step 2 again after the pause, then on one by one: no jump by the paused time.
        QCOMPARE(scene.shown, (Steps{0, 1, 2, 2, 3, 4, 5, 6}));
    }

    void anAbortEndsAPauseAndAWaitAtOnce_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("paused") << true;
        QTest::newRow("waiting a day") << false;
    }

    void anAbortEndsAPauseAndAWaitAtOnce()
    {
        QFETCH(bool, pause);
        std::atomic<int> shown{0};
        PlaybackLoop::Hooks hooks;
        hooks.count = [] { return size_t(3); };
        hooks.show = [&shown](quint64) { ++shown; };
        hooks.now = [] { return 0.0; };
        PlaybackLoop loop(hooks); // the real, abortable wait
        if (pause)
            loop.setPaused(true);
        std::atomic<bool> ended{false};
        std::thread player([&] {
            loop.runDelay(0, pause ? 0 : 24 * 3600 * 1000, 1);
            ended = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(shown.load() == 1, 30000);
        QVERIFY(!ended.load());
        loop.abort();
        QTRY_VERIFY_WITH_TIMEOUT(ended.load(), 30000);
        player.join();
        QCOMPARE(shown.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackLoop)
#include "tst_playbackloop.moc"
