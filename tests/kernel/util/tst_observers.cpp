#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/VyrObserver.h"
#include "tests/Meeting.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using qel::util::VyrObservedClass;
using qel::util::VyrObserver;
using testsupport::Meeting;

namespace {

class Watcher : public VyrObserver
{
public:
    std::function<void(VyrObservedClass *)> onUpdate;
    std::atomic<int> updates{0};
    void update(VyrObservedClass *observed, void *) override
    {
        ++updates;
        if (onUpdate)
            onUpdate(observed);
    }
};

/// Waits, a bounded time, until done says so; yields meanwhile.
bool waitUntil(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

/// Runs each function in a thread of its own and says whether all ended in a bounded time.
/// Threads that do not end are left running (with what they use, which the caller leaks):
/// the test fails instead of hanging.
bool allEnd(const std::vector<std::function<void()>> &runs)
{
    auto ended = std::make_shared<Meeting>(int(runs.size()) + 1);
    std::vector<std::thread> threads;
    for (const auto &run : runs)
        threads.emplace_back([run, ended] {
            run();
            ended->arriveAndWait();
        });
    const bool all = ended->arriveAndWait();
    for (std::thread &t : threads) {
        if (all)
            t.join();
        else
            t.detach();
    }
    return all;
}

} // namespace

class TestObservers : public QObject
{
    Q_OBJECT

private slots:
    // The debug checks of the waiting paths rely on knowing whether the calling thread is
    // inside a notification: only that thread, only while update runs, nested or not.
    void notificationDepthIsPerThreadAndEndsWithTheNotification()
    {
        VyrObservedClass outer;
        VyrObservedClass inner;
        Watcher outerWatcher;
        Watcher innerWatcher;
        bool insideOuter = false;
        bool insideInner = false;
        bool otherThreadInside = true;
        bool afterInnerStillInside = false;
        innerWatcher.onUpdate = [&](VyrObservedClass *) { insideInner = VyrObservedClass::isInsideNotification(); };
        outerWatcher.onUpdate = [&](VyrObservedClass *) {
            insideOuter = VyrObservedClass::isInsideNotification();
            std::thread other([&] { otherThreadInside = VyrObservedClass::isInsideNotification(); });
            other.join();
            inner.informObservers();
            afterInnerStillInside = VyrObservedClass::isInsideNotification();
        };
        outer.attachObserver(&outerWatcher);
        inner.attachObserver(&innerWatcher);

        QVERIFY(!VyrObservedClass::isInsideNotification());
        outer.informObservers();
        QVERIFY(insideOuter);
        QVERIFY(insideInner);
        QVERIFY(!otherThreadInside);
        QVERIFY(afterInnerStillInside);
        QVERIFY(!VyrObservedClass::isInsideNotification());
    }

    // Observers may detach themselves inside update; a later notification skips them.
    void observerDetachesItselfInsideUpdate()
    {
        VyrObservedClass observed;
        Watcher first;
        Watcher second;
        first.onUpdate = [&](VyrObservedClass *o) { o->detachObserver(&first); };
        observed.attachObserver(&first);
        observed.attachObserver(&second);
        observed.informObservers();
        observed.informObservers();
        QCOMPARE(first.updates.load(), 1);
        QCOMPARE(second.updates.load(), 2);
        QVERIFY(!VyrObservedClass::isInsideNotification());
    }

    // An element informs the scene from inside its notification while the scene's observer
    // attaches to the element from inside the scene's, on two threads at once: no lock of
    // either object is held across an update, so neither waits for the other.
    void twoThreadsReachingIntoEachOthersObjectBothEnd()
    {
        // Leaked if the threads do not end: they still use them.
        auto *x = new VyrObservedClass;
        auto *y = new VyrObservedClass;
        auto *onX = new Watcher;
        auto *onY = new Watcher;
        auto *spare = new Watcher;
        auto *bothInside = new Meeting(2);
        std::atomic<bool> met{true};
        onX->onUpdate = [&, y, spare, bothInside](VyrObservedClass *) {
            met = bothInside->arriveAndWait() && met;
            y->attachObserver(spare);
        };
        onY->onUpdate = [&, x, spare, bothInside](VyrObservedClass *) {
            met = bothInside->arriveAndWait() && met;
            x->attachObserver(spare);
        };
        x->attachObserver(onX);
        y->attachObserver(onY);
        QVERIFY(allEnd({[x] { x->informObservers(); }, [y] { y->informObservers(); }}));
        QVERIFY(met);
        QVERIFY(x->hasObserver(spare) && y->hasObserver(spare));
        delete x;
        delete y;
        delete onX;
        delete onY;
        delete spare;
        delete bothInside;
    }

    // Once detachObserver returns the observer may go: a call another thread started is
    // over by then, and nothing calls it again. The call sees the detach begin (it is not
    // held up by the running notification) and only then ends.
    void detachWaitsForTheCallAnotherThreadMakes()
    {
        VyrObservedClass observed;
        Watcher watcher;
        Meeting inside(2);
        std::atomic<bool> sawDetach{false};
        std::atomic<bool> callEnded{false};
        watcher.onUpdate = [&](VyrObservedClass *o) {
            inside.arriveAndWait();
            sawDetach = waitUntil([&] { return !o->hasObserver(&watcher); });
            callEnded = true;
        };
        observed.attachObserver(&watcher);
        std::thread informing([&] { observed.informObservers(); });
        QVERIFY(inside.arriveAndWait());
        observed.detachObserver(&watcher);
        const bool endedBeforeDetachReturned = callEnded;
        informing.join();
        QVERIFY(sawDetach);
        QVERIFY(endedBeforeDetachReturned);
        observed.informObservers();
        QCOMPARE(watcher.updates.load(), 1);
    }

    // Two threads inform one object at once and its observer detaches itself in both
    // calls: each detach comes from inside a notification of that object, so neither waits
    // for the other's call, and both end.
    void observerDetachingItselfInTwoNotificationsAtOnce()
    {
        auto *observed = new VyrObservedClass;
        auto *watcher = new Watcher;
        auto *bothInside = new Meeting(2);
        std::atomic<bool> met{true};
        watcher->onUpdate = [&, watcher, bothInside](VyrObservedClass *o) {
            met = bothInside->arriveAndWait() && met;
            o->detachObserver(watcher);
        };
        observed->attachObserver(watcher);
        const auto inform = [observed] { observed->informObservers(); };
        QVERIFY(allEnd({inform, inform}));
        QVERIFY(met);
        QCOMPARE(watcher->updates.load(), 2);
        QVERIFY(!observed->hasObserver(watcher));
        delete observed;
        delete watcher;
        delete bothInside;
    }
};

QTEST_GUILESS_MAIN(TestObservers)
#include "tst_observers.moc"
