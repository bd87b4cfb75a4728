/*
 * Exercises the shared event manager: who receives a fired event, what changes made during a
 * delivery do, and how calls on other threads are waited for. A handler is registered for an event
 * id under an owner address, optionally limited to one sender, and firing calls the matching
 * handlers in registration order before it returns. Handlers write to a journal that is compared
 * as one string where order matters. The later tests add holds and waits, with which the firer or
 * a handler blocks until the event is released. Because the manager outlives each test,
 * registrations are removed before a test ends.
 */
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/WorkerDelegate.h"

#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

using qel::events::EventHandler;
using qel::events::EventId;
using qel::main::Event;
using qel::main::EventManager;

namespace {

// Each test uses names of its own, which keeps its listeners apart from those of other tests in
// the shared manager.
EventId id(const char *name)
{
    return EventHandler::addEvent(QStringLiteral("EventManagerTest"), QString::fromLatin1(name));
}

// Distinct addresses standing for owners and senders.
char g_Objects[8];
// Valid for 0 to 7. The tests use the address as an identity and store nothing behind it.
const void *object(int i) { return &g_Objects[i]; }

// A listener object that records its calls into a shared journal.
struct Listener
{
    // The journal is borrowed and must outlive the listener, so a test declares it first.
    Listener(QString name, QStringList *journal) : m_Name(std::move(name)), mp_Journal(journal) {}
    // The registrations hold a pointer to this object, so they have to go before it does.
    ~Listener() { EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    void onEvent(const Event *) { mp_Journal->append(m_Name); }
    void listen(EventId e, const void *sender = nullptr)
    {
        EventManager::getInstance()->registerEventFunction(e, this, &Listener::onEvent, sender);
    }
    QString m_Name;
    QStringList *mp_Journal;
};

} // namespace

class TestEventManager : public QObject
{
    Q_OBJECT
private:
    EventManager *em = EventManager::getInstance();

private slots:
    void senderFilters_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("sender"); // -1: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("any listener and sender 1's") << "A" << 1 << "any,s1";
        QTest::newRow("any listener and sender 2's") << "A" << 2 << "any,s2";
        QTest::newRow("unknown sender reaches only unfiltered") << "A" << 3 << "any";
        // A null sender satisfies no sender filter, so s1 and s2 stay silent just as they do for a
        // stranger.
        QTest::newRow("no sender reaches only unfiltered") << "A" << -1 << "any";
        QTest::newRow("other id, other listeners") << "B" << 1 << "b";
        QTest::newRow("id without listeners") << "C" << 1 << "";
    }
    void senderFilters()
    {
        QFETCH(QString, event);
        QFETCH(int, sender);
        QFETCH(QString, expected);
        const EventId a = id("filterA"), b = id("filterB"), c = id("filterC");
        QStringList journal;
        Listener any("any", &journal), s1("s1", &journal), s2("s2", &journal), onB("b", &journal);
        any.listen(a);
        s1.listen(a, object(1));
        s2.listen(a, object(2));
        onB.listen(b);
        // A name other than A or B selects the id that nobody listens to.
        const EventId fired = event == "A" ? a : event == "B" ? b : c;
        em->fireEvent(fired, nullptr, sender < 0 ? nullptr : object(sender));
        QCOMPARE(journal.join(','), expected);
    }

    void deliversInRegistrationOrderWithDataAndSender()
    {
        const EventId e = id("order");
        QStringList journal;
        int payload = 42;
        // The address passed last is the owner, not a sender filter, so firing as object(7) still
        // reaches all five handlers.
        for (int i = 0; i < 5; ++i)
            em->registerEventFunction(e, [&journal, i, &payload](const Event *ev) {
                // Inside a handler a failed comparison returns from the lambda only. The number is
                // then missing from the journal, and the comparison after the firing fails as
                // well.
                QCOMPARE(ev->getData(), static_cast<void *>(&payload));
                QCOMPARE(ev->getSender(), object(7));
                journal << QString::number(i);
            }, object(i));
        em->fireEvent(e, &payload, object(7));
        QCOMPARE(journal.join(','), QStringLiteral("0,1,2,3,4"));
        for (int i = 0; i < 5; ++i)
            em->unregisterAllEventFunctionsOf(object(i));
        journal.clear();
        em->fireEvent(e, &payload, object(7));
        QVERIFY(journal.isEmpty());
    }

    void changesDuringDelivery_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("firstFiring");
        QTest::addColumn<QString>("secondFiring");
        QTest::newRow("first removes itself") << "remove self" << "1,2,3" << "2,3";
        // A removal takes effect within the running delivery: listener 3 is registered when the
        // event is fired, yet it is not called any more.
        QTest::newRow("first removes a later one") << "remove 3" << "1,2" << "1,2";
        QTest::newRow("first removes everything of owner 2") << "remove owner 2" << "1,3" << "1,3";
        // An addition, unlike a removal, waits for the next firing: 4 is missing from the first
        // journal and comes last in the second.
        QTest::newRow("first adds a listener") << "add 4" << "1,2,3" << "1,2,3,4";
    }
    void changesDuringDelivery()
    {
        QFETCH(QString, action);
        QFETCH(QString, firstFiring);
        QFETCH(QString, secondFiring);
        const EventId e = id("changesDuringDelivery");
        QStringList journal;
        bool acted = false;
        // The number is copied into the inner lambda, which lives on in the manager after this
        // call has returned.
        auto recorder = [&journal](int n) { return [&journal, n](Event *) { journal << QString::number(n); }; };
        em->registerEventFunction(e, [&, recorder](Event *) {
            journal << "1";
            // The action runs in the first firing only; otherwise "add 4" would register a second
            // listener 4 during the second firing.
            if (acted)
                return;
            acted = true;
            if (action == "remove self")
                em->unregisterEventFunction(e, object(1));
            else if (action == "remove 3")
                em->unregisterEventFunction(e, object(3));
            else if (action == "remove owner 2")
                em->unregisterAllEventFunctionsOf(object(2));
            else if (action == "add 4")
                em->registerEventFunction(e, recorder(4), object(4));
        }, object(1));
        em->registerEventFunction(e, recorder(2), object(2));
        em->registerEventFunction(e, recorder(3), object(3));

        em->fireEvent(e);
        QCOMPARE(journal.join(','), firstFiring);
        journal.clear();
        em->fireEvent(e);
        QCOMPARE(journal.join(','), secondFiring);
        // Owner 4 exists only in the "add 4" row; for the other rows its removal finds nothing.
        for (int i = 1; i <= 4; ++i)
            em->unregisterAllEventFunctionsOf(object(i));
    }

    void selfRemovingCallbackStaysAliveUntilItReturns()
    {
        const EventId e = id("selfRemoving");
        auto token = std::make_shared<int>(7);
        std::weak_ptr<int> watch = token;
        int seen = 0;
        // The manager takes over the allocated function. Its captured copy of the token makes the
        // lifetime of the function visible from outside through the weak pointer.
        em->registerEventFunction(e, new qel::main::EventFunction([&, token](Event *) {
            em->unregisterAllEventFunctionsOf(object(1));
            seen = *token; // the capture must still be valid here
        }), object(1));
        // From here on the registered function holds the last reference to the token.
        token.reset();
        QVERIFY(!watch.expired());
        em->fireEvent(e);
        QCOMPARE(seen, 7);
        // Kept alive for the running call, the function must still be destroyed by the time the
        // firing has returned.
        QVERIFY(watch.expired());
    }

    void unregistration_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("remaining"); // registrations still found, by name
        // Registrations: x = (E, owner 1, any), y = (E, owner 1, sender 5),
        // z = (E, owner 2, sender 5), w = (F, owner 1, any)
        QTest::newRow("exact filter any") << "unregister E 1 any" << "y,z,w";
        QTest::newRow("exact filter sender") << "unregister E 1 s5" << "x,z,w";
        // A missing sender means "registered without a filter", not "whatever the filter": owner 2
        // has only z, which is bound to sender 5, so nothing is removed.
        QTest::newRow("no match leaves all") << "unregister E 2 any" << "x,y,z,w";
        QTest::newRow("all of owner") << "all of 1" << "z";
        // Goes by the sender filter across owners, so y of owner 1 and z of owner 2 both go, while
        // the unfiltered x and w stay.
        QTest::newRow("all listening to sender") << "listen to 5" << "x,w";
    }
    void unregistration()
    {
        QFETCH(QString, call);
        QFETCH(QString, remaining);
        const EventId E = id("unregE"), F = id("unregF");
        auto noop = [](Event *) {};
        em->registerEventFunction(E, noop, object(1));
        em->registerEventFunction(E, noop, object(1), object(5));
        em->registerEventFunction(E, noop, object(2), object(5));
        em->registerEventFunction(F, noop, object(1));
        if (call == "unregister E 1 any")
            em->unregisterEventFunction(E, object(1));
        else if (call == "unregister E 1 s5")
            em->unregisterEventFunction(E, object(1), object(5));
        else if (call == "unregister E 2 any")
            em->unregisterEventFunction(E, object(2));
        else if (call == "all of 1")
            em->unregisterAllEventFunctionsOf(object(1));
        else if (call == "listen to 5")
            em->unregisterAllListenTo(object(5));
        QStringList found;
        // The lookup is as exact as the removal: with x gone and y still there this must be false,
        // and with y gone x must not answer for sender 5.
        if (em->isRegisteredFor(E, object(1)))
            found << "x";
        if (em->isRegisteredFor(E, object(1), object(5)))
            found << "y";
        if (em->isRegisteredFor(E, object(2), object(5)))
            found << "z";
        if (em->isRegisteredFor(F, object(1)))
            found << "w";
        QCOMPARE(found.join(','), remaining);
        em->unregisterAllEventFunctionsOf(object(1));
        em->unregisterAllEventFunctionsOf(object(2));
        QVERIFY(!em->isRegisteredFor(E, object(2), object(5)));
    }

    void ignoreRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("sender");
        QTest::addColumn<QString>("expected");
        // Listeners: p (owner 1, any sender), q (owner 2, any sender), r (owner 1, sender 5)
        QTest::newRow("no rule") << "" << 5 << "p,q,r";
        QTest::newRow("owner 1 whatever the sender") << "owner 1 any" << 5 << "q";
        QTest::newRow("owner 1 from sender 5, fired by 5") << "owner 1 from 5" << 5 << "q";
        // The rule is bound to sender 5, so p hears sender 6 again; r is missing because of its
        // own filter, not because of the rule.
        QTest::newRow("owner 1 from sender 5, fired by 6") << "owner 1 from 5" << 6 << "p,q";
        // A rule belongs to one event id, so ignoring the other id for owner 1 leaves this one
        // untouched.
        QTest::newRow("owner 1, other id") << "owner 1 other id" << 5 << "p,q,r";
        QTest::newRow("all from sender 5, fired by 5") << "sender 5" << 5 << "";
        QTest::newRow("all from sender 5, fired by 6") << "sender 5" << 6 << "p,q";
    }
    void ignoreRules()
    {
        QFETCH(QString, rule);
        QFETCH(int, sender);
        QFETCH(QString, expected);
        const EventId e = id("ignored"), other = id("ignoredOther");
        QStringList journal;
        em->registerEventFunction(e, [&](Event *) { journal << "p"; }, object(1));
        em->registerEventFunction(e, [&](Event *) { journal << "q"; }, object(2));
        em->registerEventFunction(e, [&](Event *) { journal << "r"; }, object(1), object(5));
        // Sets and lifts a rule with the same arguments, so that lifting addresses exactly the
        // rule that was set. The empty rule name matches no branch and changes nothing.
        auto apply = [&](bool ignore) {
            if (rule == "owner 1 any")
                em->ignoreEvent(e, object(1), ignore);
            else if (rule == "owner 1 from 5")
                em->ignoreEvent(e, object(1), ignore, object(5));
            else if (rule == "owner 1 other id")
                em->ignoreEvent(other, object(1), ignore);
            else if (rule == "sender 5")
                em->ignoreAllEventsFrom(object(5), ignore);
        };
        apply(true);
        em->fireEvent(e, nullptr, object(sender));
        QCOMPARE(journal.join(','), expected);

        // Resuming restores the full delivery.
        apply(false);
        journal.clear();
        em->fireEvent(e, nullptr, object(sender));
        // With the rule lifted only the sender filter of r counts: 5 reaches all three listeners,
        // 6 only p and q.
        QCOMPARE(journal.join(','), sender == 5 ? QStringLiteral("p,q,r") : QStringLiteral("p,q"));
        em->unregisterAllEventFunctionsOf(object(1));
        em->unregisterAllEventFunctionsOf(object(2));
    }

    void ignoreRuleSetInsideHandlerAppliesToLaterHandlers()
    {
        const EventId e = id("ignoreInside");
        QStringList journal;
        em->registerEventFunction(e, [&](Event *) {
            journal << "first";
            // The rule is set while the delivery is under way. For it to silence the second
            // handler, rules have to be looked up before each call and not once at the start of
            // the firing.
            em->ignoreEvent(e, object(2), true);
        }, object(1));
        em->registerEventFunction(e, [&](Event *) { journal << "second"; }, object(2));
        em->fireEvent(e);
        QCOMPARE(journal.join(','), QStringLiteral("first"));
        em->ignoreEvent(e, object(2), false);
        em->unregisterAllEventFunctionsOf(object(1));
        em->unregisterAllEventFunctionsOf(object(2));
    }

    void eventRunningIsPerThreadAndNests()
    {
        const EventId outer = id("runningOuter"), inner = id("runningInner");
        QVERIFY(!em->isEventRunning());
        // otherThreadSaw starts as true, the opposite of the expected result, so the check cannot
        // pass unless the thread has written to it.
        bool inOuter = false, inInner = false, otherThreadSaw = true, afterInner = false;
        em->registerEventFunction(inner, [&](Event *) { inInner = em->isEventRunning(); }, object(1));
        em->registerEventFunction(outer, [&](Event *) {
            inOuter = em->isEventRunning();
            // Joining at once keeps the outer event running while the other thread asks, and makes
            // its plain bool readable here.
            std::thread([&] { otherThreadSaw = em->isEventRunning(); }).join();
            em->fireEvent(inner);
            // The end of the inner event must not end the outer one, so a single flag cleared
            // after each firing would fail here.
            afterInner = em->isEventRunning();
        }, object(1));
        em->fireEvent(outer);
        QVERIFY(inOuter);
        QVERIFY(inInner);
        QVERIFY(afterInner);
        QVERIFY(!otherThreadSaw);
        QVERIFY(!em->isEventRunning());
        em->unregisterAllEventFunctionsOf(object(1));
    }

    void throwingHandlerLeavesManagerUsable()
    {
        const EventId e = id("throwing");
        em->registerEventFunction(e, [](Event *) { throw std::runtime_error("handler failed"); }, object(1));
        bool thrown = false;
        try {
            em->fireEvent(e);
        } catch (const std::runtime_error &) {
            // The exception of the handler passes through fireEvent() to the firer and is not
            // swallowed on the way.
            thrown = true;
        }
        QVERIFY(thrown);
        // The running state has to be undone on the exception path too, or this thread would seem
        // to be inside an event from then on.
        QVERIFY(!em->isEventRunning());
        em->unregisterAllEventFunctionsOf(object(1));
        em->fireEvent(e); // no listener left, nothing thrown
    }

    void eventTypeRegistration()
    {
        const EventId e = EventHandler::addEvent(QStringLiteral("EventManagerTypeTest"), QStringLiteral("X"));
        // Having an id is not enough: the type counts as registered only between registering and
        // unregistering its group.
        QVERIFY(!em->isEventTypeRegistered(e));
        EventHandler::getInstance()->registerEventTypes(QStringLiteral("EventManagerTypeTest"));
        QVERIFY(em->isEventTypeRegistered(e));
        EventHandler::getInstance()->unregisterEventTypes(QStringLiteral("EventManagerTypeTest"));
        QVERIFY(!em->isEventTypeRegistered(e));
        // Ids that were not obtained from the handler, zero and a very large one, must be answered
        // with false.
        QVERIFY(!em->isEventTypeRegistered(0));
        QVERIFY(!em->isEventTypeRegistered(0xFFFFFFF0u));
    }

    // Two listeners hold the event and release it from threads of their own; the
    // firer's wait may return only after both released.
    void firerWaitsForEveryHold()
    {
        const EventId e = id("holds");
        std::atomic<int> released{0};
        std::vector<std::thread> workers;
        for (int i = 1; i <= 2; ++i)
            em->registerEventFunction(e, [&](Event *ev) {
                // Taken in the handler, before the thread starts, so the hold is counted by the
                // time fireEvent() returns. Taken in the thread, it could come too late for the
                // firer's wait.
                ev->hold();
                workers.emplace_back([ev, &released] {
                    // Counts before releasing: once the last release is in, the firer may read the
                    // counter, and it must find 2.
                    released.fetch_add(1);
                    ev->release();
                });
            }, object(i));
        Event event(e);
        event.enableWait();
        em->fireEvent(event);
        event.wait();
        QCOMPARE(released.load(), 2);
        QCOMPARE(event.getHoldCount(), 0);
        // The hold is over at this point, but a thread may still be returning from release(), so
        // it is joined before the event goes out of scope.
        for (auto &t : workers)
            t.join();
        em->unregisterAllEventFunctionsOf(object(1));
        em->unregisterAllEventFunctionsOf(object(2));
    }

    // Listeners that wait inside their handler for work finished on another thread;
    // a release may come before the handler waits.
    void listenersWaitInsideTheirHandler_data()
    {
        QTest::addColumn<bool>("releaseBeforeWait");
        QTest::addColumn<bool>("firerEnablesWait");
        QTest::newRow("release later, wait enabled") << false << true;
        QTest::newRow("release first, wait enabled") << true << true;
        QTest::newRow("release later, wait not enabled") << false << false;
        QTest::newRow("release first, wait not enabled") << true << false;
    }
    void listenersWaitInsideTheirHandler()
    {
        QFETCH(bool, releaseBeforeWait);
        QFETCH(bool, firerEnablesWait);
        const EventId e = id("handlerWaits");
        QStringList journal;
        std::mutex journalMutex;
        std::vector<std::thread> workers;
        for (int i = 1; i <= 2; ++i)
            em->registerEventFunction(e, [&, i](const Event *ev) {
                // The index and the event pointer are copied, since the thread may still be
                // finishing after the handler has returned; what is captured by reference belongs
                // to the test function.
                auto work = [&, i, ev] {
                    {
                        // The lock ends before release(), so the woken handler can take it for its
                        // own entry. When the work runs inline, the handler also has to find the
                        // mutex free, as it locks it again on the same thread.
                        std::lock_guard<std::mutex> lock(journalMutex);
                        journal << QStringLiteral("work%1").arg(i);
                    }
                    ev->release();
                };
                // Inline work releases the event before anyone waits. That release has to be
                // remembered, or the wait below would never end.
                if (releaseBeforeWait)
                    work();
                else
                    workers.emplace_back(work);
                // No hold() comes first: a wait inside a handler needs one release of its own,
                // whether or not the firer has enabled waiting.
                ev->wait();
                std::lock_guard<std::mutex> lock(journalMutex);
                journal << QStringLiteral("handler%1").arg(i);
            }, object(i));
        Event event(e);
        if (firerEnablesWait)
            event.enableWait();
        em->fireEvent(event);
        event.wait();
        // Needs no lock: each handler returned only after its work had written to the journal, so
        // nobody else is writing now.
        journal << "firer";
        for (auto &t : workers)
            t.join();
        // The same order for all four rows: handler 2 starts only after handler 1 has waited for
        // its work and returned.
        QCOMPARE(journal.join(','), QStringLiteral("work1,handler1,work2,handler2,firer"));
        // The releases used up by the handlers' waits must not remain in the count or push it
        // below zero.
        QCOMPARE(event.getHoldCount(), 0);
        em->unregisterAllEventFunctionsOf(object(1));
        em->unregisterAllEventFunctionsOf(object(2));
    }

    // One listener holds and releases later, the next waits inside its handler.
    void holdingAndWaitingListenersTogether()
    {
        const EventId e = id("mixed");
        std::atomic<bool> holderDone{false}, waiterDone{false};
        std::thread holderWork, waiterWork;
        std::promise<void> waiterWorkDone; // keeps the holder's work back until then
        std::shared_future<void> gate = waiterWorkDone.get_future().share();
        em->registerEventFunction(e, [&](Event *ev) {
            // This hold stays open during the whole call of the second handler, because its
            // release is kept behind the gate.
            ev->hold();
            holderWork = std::thread([&, ev] {
                gate.wait();
                holderDone = true;
                ev->release();
            });
        }, object(1));
        em->registerEventFunction(e, [&](Event *ev) {
            waiterWork = std::thread([&, ev] {
                waiterDone = true;
                ev->release();
                // Opens the gate only after the release above, so the first release to arrive is
                // the one the second handler waits for, while the hold of the first is still open.
                waiterWorkDone.set_value();
            });
            ev->wait();
            QVERIFY(waiterDone.load());
        }, object(2));
        Event event(e);
        event.enableWait();
        em->fireEvent(event);
        event.wait();
        // The release meant for the second handler must not be counted against this hold, or the
        // firer could get here before the holder's work was done.
        QVERIFY(holderDone.load());
        QVERIFY(waiterDone.load());
        holderWork.join();
        waiterWork.join();
        em->unregisterAllEventFunctionsOf(object(1));
        em->unregisterAllEventFunctionsOf(object(2));
    }

    // An owner destroyed on the application thread while a call into it runs on another
    // thread: the call goes on until the destructor has begun (and then may wait for the
    // application thread, as a panel's hand-over does). The destructor's unregistration
    // must outlast the call, and must not wait for ever on the call that waits for it.
    void ownerOutlivesItsCallElsewhere_data()
    {
        QTest::addColumn<bool>("callWaitsForApplicationThread");
        QTest::newRow("call returns by itself") << false;
        QTest::newRow("call waits for the application thread") << true;
    }
    void ownerOutlivesItsCallElsewhere()
    {
        QFETCH(bool, callWaitsForApplicationThread);
        const EventId e = id("destroyedWhileCalled");
        // Lives on the test's stack and outlasts the owner, so the handler and the destructor can
        // both report to it after the owner is gone.
        struct Probe
        {
            std::atomic<bool> inCall{false};
            std::promise<void> destructionBegun;
            std::atomic<bool> callEnded{false};
            bool callEndedBeforeDestructionEnded = false;
        } probe;
        struct Owner
        {
            Probe &probe;
            ~Owner()
            {
                // Signals first, so the handler, which waits for this, is still running when the
                // unregistration starts.
                probe.destructionBegun.set_value();
                EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
                // Sampled right after the unregistration: true only if that call returned no
                // earlier than the handler finished.
                probe.callEndedBeforeDestructionEnded = probe.callEnded.load();
            }
        };
        auto *owner = new Owner{probe};
        // A shared future can be copied, which the handler stored in the manager needs; a plain
        // future can only be moved.
        std::shared_future<void> destructionBegun = probe.destructionBegun.get_future().share();
        em->registerEventFunction(e, [&probe, destructionBegun, callWaitsForApplicationThread](Event *) {
            probe.inCall = true;
            destructionBegun.wait();
            // The application thread is inside the destructor at this moment, so the hand-over can
            // finish only if the unregistration lets it run while waiting.
            if (callWaitsForApplicationThread)
                qel::util::WorkerDelegate::invokeSync([] {});
            probe.callEnded = true;
        }, owner);
        std::thread firer([&] { em->fireEvent(e); });
        // Generous limits for a loaded machine; each wait ends within milliseconds.
        QTRY_VERIFY_WITH_TIMEOUT(probe.inCall.load(), 30000);
        // Deleted only once the handler is known to be running. Earlier, the registration could be
        // gone before the firer reached it, and the call would never take place.
        delete owner;
        QTRY_VERIFY_WITH_TIMEOUT(probe.callEnded.load(), 30000); // runs a hand-over left over
        firer.join();
        QVERIFY(probe.callEndedBeforeDestructionEnded);
    }

    void concurrentFiringAndRegistration()
    {
        const EventId e = id("concurrent");
        std::atomic<int> calls{0};
        em->registerEventFunction(e, [&](Event *) { calls.fetch_add(1); }, object(1));
        std::atomic<bool> stop{false};
        // Keeps changing the registrations of another owner until all firers are done, so
        // deliveries and changes overlap.
        std::thread churn([&] {
            while (!stop.load()) {
                em->registerEventFunction(e, [](Event *) {}, object(2));
                em->unregisterAllEventFunctionsOf(object(2));
            }
        });
        std::vector<std::thread> firers;
        for (int t = 0; t < 4; ++t)
            firers.emplace_back([&] {
                for (int i = 0; i < 2000; ++i)
                    em->fireEvent(e);
            });
        for (auto &t : firers)
            t.join();
        stop = true;
        churn.join();
        // Four threads firing 2000 times each give 8000 calls: the changes for owner 2 may neither
        // lose nor repeat a delivery to owner 1.
        QCOMPARE(calls.load(), 8000);
        em->unregisterAllEventFunctionsOf(object(1));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the hand-over to the application thread
// depends on its event processing.
QTEST_GUILESS_MAIN(TestEventManager)
#include "tst_eventmanager.moc"
