// Event registrations of windows that command threads may call: nothing reaches a window
// once its guard closed, close waits for a callback that runs, and posted work runs on the
// application thread only while the window lives.

#include "dunmire/IndentationEvents.h"
#include "dunmire/gui/events/EventGuard.h"

#include "kernel/main/events/EventHandler.h"
#include "kernel/main/events/EventManager.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

using qel::gui::indentation::EventGuard;

namespace {
// Fires on the calling thread, so each test picks the thread by calling it directly or through
// std::thread.
void fire()
{
    qel::main::EventManager::getInstance()->fireEvent(qel::events::indentation::GRIDJOB_DONE);
}
} // namespace

class TestEventGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qel::events::EventHandler::getInstance()->registerEventTypes(QStringLiteral("Indentation")); }

    void closeWaitsForARunningCallbackAndStopsLaterOnes()
    {
        QObject owner;
        EventGuard guard(&owner);
        // Atomics, because the callback's thread, the closer and the test thread all touch these
        // flags.
        std::atomic<int> calls{0};
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<bool> finished{false};
        guard.listen(qel::events::indentation::GRIDJOB_DONE, [&](const qel::main::Event *) {
            ++calls;
            entered = true;
            // Keeps the callback running until the test sets release, so close() is sure to meet a
            // callback in progress.
            while (!release)
                QThread::msleep(1);
            finished = true;
        });
        std::thread command(fire);
        QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 30000);
        std::atomic<bool> closed{false};
        std::thread closer([&guard, &closed] {
            guard.close();
            closed = true;
        });
        // The closer waits while the callback runs (a short look cannot fail wrongly).
        QTest::qWait(100);
        QVERIFY(!closed);
        // Must come before the join: the closer waits for the callback, and the callback waits for
        // this flag.
        release = true;
        closer.join();
        QVERIFY(finished);
        command.join();
        // One more event from this thread and one from another; neither may raise the count above
        // the 1 from before close.
        fire();
        std::thread later(fire);
        later.join();
        QCOMPARE(calls.load(), 1);
    }

    void callbacksMayFireIntoTheirOwnGuard()
    {
        QObject owner;
        EventGuard guard(&owner);
        int depth = 0;
        guard.listen(qel::events::indentation::GRIDJOB_DONE, [&](const qel::main::Event *) {
            // The callback re-enters on the same thread: depth 1 and 2 fire again, 3 stops. A
            // guard that made a callback wait for itself would hang here.
            if (++depth < 3)
                fire();
        });
        fire();
        QCOMPARE(depth, 3);
    }

    void postedWorkRunsOnlyWhileTheOwnerLives()
    {
        auto *owner = new QObject;
        EventGuard guard(owner);
        int runs = 0;
        Qt::HANDLE thread = nullptr;
        // On the application thread the work runs within post itself, as no event loop turns
        // before the check.
        guard.post([&] { ++runs; });
        QCOMPARE(runs, 1);
        std::thread command([&] { guard.post([&] { ++runs; thread = QThread::currentThreadId(); }); });
        command.join();
        QTRY_COMPARE(runs, 2);
        QCOMPARE(thread, QThread::currentThreadId());
        // The join handles no events, so this work is still queued when the owner is deleted.
        std::thread gone([&] { guard.post([&] { ++runs; }); });
        gone.join();
        delete owner;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 2);
    }
};

QTEST_MAIN(TestEventGuard)
#include "tst_eventguard.moc"
