/*
 * Hands small test commands to the CommandProcessor and checks in which thread they run, which end
 * state their future reports and who deletes them. The commands share a probe, meeting or gate
 * with the test, because the processor may delete a command before the test looks at the outcome.
 * The tests themselves run on the application thread, so they wait through waitForEnd, which keeps
 * serving the work that runs post there. The processor is one shared instance: initTestCase
 * installs the pool used by the mode test, and cleanupTestCase waits until the processor is idle.
 */
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/RunFollowUps.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Exception.h"
#include "kernel/util/VyrObserver.h"
#include "kernel/util/WorkerDelegate.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace qel::main;

namespace {

// Held by a shared pointer in both the test and the command, so it stays readable after the
// command is deleted. The plain fields are written in execute and read once the future has ended;
// destroyed is atomic because the test polls it while another thread may run the destructor.
struct Probe
{
    // Stays null if execute was not entered, which is how unknownModeIsRefused shows that no run
    // took place.
    QThread *thread = nullptr;
    QString pool;
    std::atomic<bool> destroyed{false};
};

// Ways to leave execute. The future is expected to report Finished for the first, Aborted for the
// second and Failed for all three throws.
enum class Ending { Finish, Abort, ThrowFramework, ThrowStandard, ThrowOther };

class ProbeCommand : public Command
{
public:
    ProbeCommand(std::shared_ptr<Probe> probe, const QString &scriptName = "tstprobe", Ending ending = Ending::Finish)
        : Command(new CommandDescriptor("Records where it runs", scriptName)), m_Probe(std::move(probe)),
          m_Ending(ending)
    {
    }
    // The flag is set at the start of the destruction, while m_Probe still exists; the base class
    // part is torn down after it.
    ~ProbeCommand() override { m_Probe->destroyed = true; }

    void execute() override
    {
        // Noted before the switch, so that the thread and the pool are known for the endings that
        // throw as well.
        m_Probe->thread = QThread::currentThread();
        m_Probe->pool = CommandProcessor::currentPoolName();
        switch (m_Ending) {
        case Ending::Finish: break;
        // execute still returns normally after this call; the run is expected to end as Aborted
        // all the same.
        case Ending::Abort: abort(); break;
        case Ending::ThrowFramework: QEL_THROW("lookup failed");
        case Ending::ThrowStandard: throw std::runtime_error("broken");
        // An int belongs to no exception class, so only a catch-all handler can turn this into a
        // failed run.
        case Ending::ThrowOther: throw 42;
        }
    }

private:
    std::shared_ptr<Probe> m_Probe;
    Ending m_Ending;
};

// Records the state bytes it is shown, as the framework's observers read them.
class StateRecorder : public qel::util::VyrObserver
{
public:
    void update(qel::util::VyrObservedClass *, void *data) override
    {
        // The state can change in the thread that runs the command while the test owns the
        // recorder, hence the lock here and in recorded.
        std::lock_guard<std::mutex> lock(mutex);
        states.push_back(*static_cast<unsigned char *>(data));
    }
    std::vector<unsigned char> recorded()
    {
        // The copy is made under the lock, so the caller can walk through it without holding the
        // mutex.
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }

private:
    std::mutex mutex;
    std::vector<unsigned char> states;
};

// A command that follows an event, as the scene commands follow focus and lock changes: its
// listener, told on another thread, stays inside until released, and notes whether the
// command is destroyed meanwhile.
struct ListenerProbe
{
    // Set on entry to heard and cleared just before it returns, so the destructor can tell whether
    // a call is still inside.
    std::atomic<bool> inCall{false};
    std::atomic<bool> release{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedDuringCall{false};
};

// The constructor of ListeningCommand registers for this id and the test fires it; both must agree
// for the listener to be reached.
const qel::events::EventId ProbeEvent = 0x7e57c0de;

class ListeningCommand : public Command
{
public:
    explicit ListeningCommand(std::shared_ptr<ListenerProbe> probe)
        : Command(new CommandDescriptor("Follows an event", "tstlistening")), m_Probe(std::move(probe))
    {
        // Registering here instead of in execute lets the test bring a call into heard before the
        // command is handed to the processor.
        EventManager::getInstance()->registerEventFunction(ProbeEvent, this, &ListeningCommand::heard);
    }
    ~ListeningCommand() override
    {
        // Looked at before unregistering, so that a call still inside is noted even if
        // unregistering should wait for that call.
        if (m_Probe->inCall.load())
            m_Probe->destroyedDuringCall = true;
        m_Probe->destroyed = true;
        // The registration refers to this object and must be withdrawn before the object is gone.
        EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    }
    // Nothing to do: the run can end at once, while the listener is still held inside heard.
    void execute() override {}

private:
    void heard(qel::main::Event *)
    {
        m_Probe->inCall = true;
        // Holds the calling thread until the test sets release, so the length of the call is in
        // the test's hand and not a matter of timing.
        while (!m_Probe->release.load())
            std::this_thread::yield();
        m_Probe->inCall = false;
    }

    std::shared_ptr<ListenerProbe> m_Probe;
};

// Waits for the end of a run while the application thread keeps serving posted work.
void waitForEnd(const qel::util::VyrPointer<Future> &future)
{
    // Waits in short slices and serves events in between. One unbounded wait would block this
    // thread, and a run that needs it, like GatedFollowUp with its invokeSync, could not end.
    while (!future->wait(20))
        QCoreApplication::processEvents();
}

// Commands that must all run at the same time to end: they prove that waiting commands
// never keep each other from a thread.
struct Rendezvous
{
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    // Set before the parent is started; the arrival that brings count up to this number lets all
    // of them pass.
    int expected = 0;
    bool stuck = false;
};

class RendezvousCommand : public Command
{
public:
    explicit RendezvousCommand(std::shared_ptr<Rendezvous> meeting)
        : Command(new CommandDescriptor("Waits for its peers", "tstrendezvous")), m_Meeting(std::move(meeting))
    {
    }
    void execute() override
    {
        // Counting and checking happen under one mutex, so no arrival is missed. With 40 expected,
        // the first 39 sleep in wait_for, which gives the mutex back; the 40th finds the count
        // reached and goes on at once, and its notification lets the others check again.
        std::unique_lock<std::mutex> lock(m_Meeting->mutex);
        ++m_Meeting->count;
        m_Meeting->arrived.notify_all();
        // A generous bound only so that a broken pool fails instead of hanging.
        if (!m_Meeting->arrived.wait_for(lock, std::chrono::seconds(120),
                                         [this] { return m_Meeting->count >= m_Meeting->expected; }))
            m_Meeting->stuck = true;
    }

private:
    std::shared_ptr<Rendezvous> m_Meeting;
};

// Takes up a command thread itself while its children need theirs: with 40 children, 41 runs are
// under way at once. Were the number of command threads capped below that, some children would
// stay queued and the meeting would not come together.
class ParentCommand : public Command
{
public:
    ParentCommand(std::shared_ptr<Rendezvous> meeting, int children)
        : Command(new CommandDescriptor("Starts children and waits", "tstparent")), m_Meeting(std::move(meeting)),
          m_Children(children)
    {
    }
    void execute() override
    {
        // All children are started before the first is waited for. Waiting inside the starting
        // loop would block on a child that needs the ones not yet started.
        std::vector<Command *> children;
        for (int i = 0; i < m_Children; ++i) {
            auto *child = new RendezvousCommand(m_Meeting);
            // Must come before the hand-over: an armed future leaves the deletion to the waiter,
            // so the pointers kept in children stay valid for the second loop.
            child->getFuture()->setWait(true);
            children.push_back(child);
            CommandProcessor::getInstance()->processCommand(child, Command::InCommandThread);
        }
        for (Command *child : children) {
            // The run has to be over before the delete, as the child would otherwise vanish under
            // its own execute.
            child->getFuture()->wait();
            delete child;
        }
    }

private:
    std::shared_ptr<Rendezvous> m_Meeting;
    int m_Children;
};


// A run started on behalf of another one (as the automated report after a trajectory):
// it waits until the test opens its gate, then hands work to the application thread.
struct FollowUpGate
{
    std::mutex mutex;
    std::condition_variable changed;
    // Set as the last step of StartsFollowUp::execute, when join has returned and joined holds its
    // answer.
    bool starterReturned = false;
    bool open = false;
    bool joined = false;
    // Stored by the starter before it starts the follow-up, and read by the test after
    // starterReturned. It lets the test ask for the state when the follow-up command itself may be
    // gone.
    qel::util::VyrPointer<Future> followUp;

    // Takes a pointer to a member, so one function serves each flag, as in
    // set(&FollowUpGate::open).
    void set(bool FollowUpGate::*flag)
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }
    void await(bool FollowUpGate::*flag)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before sleeping, so a flag set before the call lets await
        // return at once.
        changed.wait(lock, [this, flag] { return this->*flag; });
    }
};

class GatedFollowUp : public Command
{
public:
    explicit GatedFollowUp(std::shared_ptr<FollowUpGate> gate)
        : Command(new CommandDescriptor("Waits for its gate", "tstfollowup")), m_Gate(std::move(gate))
    {
    }
    void execute() override
    {
        // Until the test opens the gate this run cannot end, which makes the test's checks for an
        // unfinished follow-up independent of timing.
        m_Gate->await(&FollowUpGate::open);
        // The function is empty because only the round trip counts: the call comes back after the
        // application thread has served it, so that thread must not be blocked meanwhile.
        qel::util::WorkerDelegate::invokeSync([] {});
    }

private:
    std::shared_ptr<FollowUpGate> m_Gate;
};

class StartsFollowUp : public Command
{
public:
    explicit StartsFollowUp(std::shared_ptr<FollowUpGate> gate)
        : Command(new CommandDescriptor("Starts a gated run and joins it", "tststarter")), m_Gate(std::move(gate))
    {
    }
    void execute() override
    {
        auto *followUp = new GatedFollowUp(m_Gate);
        {
            // The future is fetched before the hand-over, since the processor owns the command
            // afterwards and may delete it.
            std::lock_guard<std::mutex> lock(m_Gate->mutex);
            m_Gate->followUp = followUp->getFuture();
        }
        CommandProcessor::getInstance()->processCommand(followUp, Command::InCommandThread);
        // join answers without waiting for the follow-up, whose gate is still closed here; the
        // waiting comes after execute. The set call that follows takes the mutex, so a test that
        // awaited starterReturned also sees joined.
        m_Gate->joined = RunFollowUps::join(m_Gate->followUp);
        m_Gate->set(&FollowUpGate::starterReturned);
    }

private:
    std::shared_ptr<FollowUpGate> m_Gate;
};
} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name. Pools outlast a
// single test because the processor is shared, so tests that install their own remove them again.
class TestCommandProcessor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        CommandProcessor *processor = CommandProcessor::getInstance();
        QVERIFY(processor->installThreadPool("tstpool", 2));
        // The binding goes by script name, not by class: a ProbeCommand named tstunbound is not
        // bound and runs in a command thread in mode 4.
        processor->registerCommandForPool("tstprobe", "tstpool");
    }

    void eachModeRunsInItsThread_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fromWorker");
        QTest::addColumn<QString>("scriptName");
        QTest::addColumn<QString>("where");
        // True demands that the run is over when processCommand returns. False demands nothing, as
        // a run in another thread may or may not have ended by then.
        QTest::addColumn<bool>("endedOnReturn");
        QTest::newRow("0 from application thread") << 0 << false << "tstprobe" << "application" << true;
        // The worker must get its call back before the run: the application thread sits in
        // worker.join() and serves nothing, so the command can run only later, from waitForEnd.
        QTest::newRow("0 from worker") << 0 << true << "tstprobe" << "application" << false;
        QTest::newRow("1 command thread") << 1 << false << "tstprobe" << "commands" << false;
        QTest::newRow("1 from worker") << 1 << true << "tstprobe" << "commands" << false;
        QTest::newRow("2 in the caller") << 2 << false << "tstprobe" << "caller" << true;
        QTest::newRow("2 in a worker caller") << 2 << true << "tstprobe" << "caller" << true;
        QTest::newRow("3 own thread") << 3 << false << "tstprobe" << "own" << false;
        QTest::newRow("4 bound pool") << 4 << false << "tstprobe" << "tstpool" << false;
        QTest::newRow("4 unbound runs as 1") << 4 << false << "tstunbound" << "commands" << false;
    }
    void eachModeRunsInItsThread()
    {
        QFETCH(int, mode);
        QFETCH(bool, fromWorker);
        QFETCH(QString, scriptName);
        QFETCH(QString, where);
        QFETCH(bool, endedOnReturn);

        auto probe = std::make_shared<Probe>();
        auto *command = new ProbeCommand(probe, scriptName);
        // Taken before the hand-over, because the command may be deleted at any time after it.
        qel::util::VyrPointer<Future> future = command->getFuture();
        QThread *caller = QThread::currentThread();
        bool accepted = false;
        bool ended = false;
        auto hand = [&] {
            // Replaces the value from above, so that caller names the worker's thread when the
            // lambda runs there.
            caller = QThread::currentThread();
            accepted = CommandProcessor::getInstance()->processCommand(command, mode, false);
            // Read right after the return and before the test serves any events, so it tells
            // whether the mode runs within the call.
            ended = future->hasEnded();
        };
        if (fromWorker) {
            std::thread worker(hand);
            worker.join();
        } else {
            hand();
        }
        QVERIFY(accepted);
        if (endedOnReturn)
            QVERIFY(ended);
        waitForEnd(future);
        QCOMPARE(future->getState(), uint32_t(Future::Finished));

        QThread *application = QCoreApplication::instance()->thread();
        if (where == "application") {
            QCOMPARE(probe->thread, application);
        } else if (where == "caller") {
            // The two pointers are compared but not followed, since a worker's thread has already
            // ended by now.
            QCOMPARE(probe->thread, caller);
        } else {
            QVERIFY(probe->thread != application);
            QVERIFY(probe->thread != caller);
            QCOMPARE(probe->pool, where);
        }
        QTRY_VERIFY(probe->destroyed.load());   // the processor deleted the command
    }

    void futureReportsHowTheRunEnded_data()
    {
        // Both enums travel as int, a type Qt Test columns take without a further metatype
        // declaration.
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("endBit");
        QTest::newRow("finished") << int(Ending::Finish) << int(Future::Finished);
        QTest::newRow("aborted") << int(Ending::Abort) << int(Future::Aborted);
        QTest::newRow("framework exception") << int(Ending::ThrowFramework) << int(Future::Failed);
        QTest::newRow("standard exception") << int(Ending::ThrowStandard) << int(Future::Failed);
        QTest::newRow("other exception") << int(Ending::ThrowOther) << int(Future::Failed);
    }
    void futureReportsHowTheRunEnded()
    {
        QFETCH(int, ending);
        QFETCH(int, endBit);
        // One run in a command thread and one in the caller: both ways must report the same
        // states.
        for (int mode : {1, 2}) {
            auto probe = std::make_shared<Probe>();
            auto *command = new ProbeCommand(probe, "tstending", Ending(ending));
            qel::util::VyrPointer<Future> future = command->getFuture();
            StateRecorder recorder;
            // Attached before the hand-over, or the Queued state would be missed.
            future->attachObserver(&recorder);
            QVERIFY(CommandProcessor::getInstance()->processCommand(command, mode));
            waitForEnd(future);
            QTRY_VERIFY(probe->destroyed.load());
            // The recorder is a local of this round, so the future must let go of it before the
            // round ends.
            future->detachObserver(&recorder);

            const std::vector<unsigned char> states = recorder.recorded();
            // Exactly three states in this order, each told once; an aborted run gives Queued,
            // Running, Aborted.
            QCOMPARE(states, (std::vector<unsigned char>{Future::Queued, Future::Running, (unsigned char)endBit}));
            // Written as i + 1 < size because size() - 1 would wrap around for an empty list. With
            // three states it checks the first two.
            for (size_t i = 0; i + 1 < states.size(); ++i)
                QVERIFY(!Future::isEndState(states[i]));
            QVERIFY(Future::isEndState(states.back()));
            QCOMPARE(future->getState(), uint32_t(endBit));
        }
    }

    void armedFutureLeavesTheCommandToTheWaiter()
    {
        auto probe = std::make_shared<Probe>();
        auto *command = new ProbeCommand(probe);
        // Arming comes first, because the test goes on using the raw pointer after the hand-over.
        // The processor leaves an armed command to whoever waits for it.
        command->getFuture()->setWait(true, Future::Released);
        QVERIFY(CommandProcessor::getInstance()->processCommand(command, Command::InOwnThread));
        QVERIFY(command->getFuture()->wait());
        QVERIFY(command->getFuture()->hasEnded());
        QVERIFY(!probe->destroyed.load());
        delete command;
        QVERIFY(probe->destroyed.load());
    }

    // A refused command is used up as well: its future reports Failed, execute is not entered, and
    // the command is already deleted when the call returns. The caller must not touch or delete it
    // afterwards.
    void unknownModeIsRefused()
    {
        auto probe = std::make_shared<Probe>();
        auto *command = new ProbeCommand(probe);
        qel::util::VyrPointer<Future> future = command->getFuture();
        QVERIFY(!CommandProcessor::getInstance()->processCommand(command, 7));
        QCOMPARE(future->getState(), uint32_t(Future::Failed));
        QVERIFY(!probe->thread);
        QVERIFY(probe->destroyed.load());
        QVERIFY(!CommandProcessor::getInstance()->processCommand(nullptr, 1));
    }

    void waitingCommandsNeverStarveEachOther()
    {
        const int children = 40;
        auto meeting = std::make_shared<Rendezvous>();
        meeting->expected = children;
        auto *parent = new ParentCommand(meeting, children);
        parent->getFuture()->setWait(true);
        QVERIFY(CommandProcessor::getInstance()->processCommand(parent, Command::InCommandThread));
        parent->getFuture()->wait();
        QCOMPARE(parent->getFuture()->getState(), uint32_t(Future::Finished));
        delete parent;
        // Read without the mutex: the parent has waited for each child, so nobody changes the
        // meeting any more.
        QCOMPARE(meeting->count, children);
        // The count alone would not do, as children that gave up waiting have been counted too.
        QVERIFY(!meeting->stuck);
    }

    void oneThreadPoolRunsInOrder()
    {
        CommandProcessor *processor = CommandProcessor::getInstance();
        QVERIFY(processor->installThreadPool("tstserial", 1));
        processor->registerCommandForPool("tstserial", "tstserial");
        // The lookup ignores case: the name was bound in small letters.
        QCOMPARE(processor->getPoolForCommand("TSTSERIAL"), QString("tstserial"));

        // Static because a local class cannot use the automatic variables of the function around
        // it; the list is cleared below since statics keep their content between calls.
        static std::mutex orderMutex;
        static std::vector<int> order;
        order.clear();
        class Ordered : public Command
        {
        public:
            explicit Ordered(int index) : Command(new CommandDescriptor("ordered", "tstserial")), m_Index(index) {}
            void execute() override
            {
                // Gives way before noting the index, so that runs overlapping in a pool would have
                // a chance to mix up the order.
                QThread::yieldCurrentThread();
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(m_Index);
            }
            int m_Index;
        };
        for (int i = 0; i < 6; ++i)
            QVERIFY(processor->processCommand(new Ordered(i), Command::InThreadPool));
        QThreadPool *pool = processor->getInstalledThreadPool("tstserial");
        QVERIFY(pool);
        // Waits without a time limit; afterwards no run is left to write, so order is read without
        // the mutex.
        pool->waitForDone(-1);
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));

        QVERIFY(processor->removeThreadPool("tstserial"));
        QVERIFY(!processor->threadPoolExists("tstserial"));
        QVERIFY(!processor->getInstalledThreadPool("tstserial"));
        QVERIFY(!processor->removeThreadPool("tstserial"));

        // With its pool gone a bound command still runs, in a command thread.
        auto probe = std::make_shared<Probe>();
        auto *command = new ProbeCommand(probe, "tstserial");
        qel::util::VyrPointer<Future> future = command->getFuture();
        QVERIFY(processor->processCommand(command, Command::InThreadPool));
        waitForEnd(future);
        QCOMPARE(probe->pool, QString("commands"));
    }

    void poolsNeedANameAndThreads()
    {
        CommandProcessor *processor = CommandProcessor::getInstance();
        QVERIFY(!processor->installThreadPool("", 1));
        QVERIFY(!processor->installThreadPool("tstempty", 0));
        QVERIFY(!processor->threadPoolExists("tstempty"));
        QVERIFY(processor->installThreadPool("tstresize", 1));
        // Installing a known name again is allowed and the new size counts: 1, then 3, gives a
        // maximum of 3.
        QVERIFY(processor->installThreadPool("tstresize", 3));
        QCOMPARE(processor->getInstalledThreadPool("tstresize")->maxThreadCount(), 3);
        QVERIFY(processor->removeThreadPool("tstresize"));
    }

    void joinedRunsEndBeforeTheirStarter_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("joins");
        QTest::newRow("command thread waits") << int(Command::InCommandThread) << true;
        QTest::newRow("own thread waits") << int(Command::InOwnThread) << true;
        // The application thread never blocks on another run: the follow-up goes on beside.
        QTest::newRow("application thread leaves it beside") << int(Command::InApplicationThread) << false;
    }
    void joinedRunsEndBeforeTheirStarter()
    {
        QFETCH(int, mode);
        QFETCH(bool, joins);
        QVERIFY(!RunFollowUps::join(qel::util::VyrPointer<Future>(new Future()))); // no command runs here

        auto gate = std::make_shared<FollowUpGate>();
        auto *starter = new StartsFollowUp(gate);
        const qel::util::VyrPointer<Future> started = starter->getFuture();
        QVERIFY(CommandProcessor::getInstance()->processCommand(starter, mode));
        // Blocks without serving events. That works because the starter needs nothing from this
        // thread; in application thread mode it has already run inside processCommand, so the flag
        // is set.
        gate->await(&FollowUpGate::starterReturned);
        QCOMPARE(gate->joined, joins);
        if (joins) {
            // The starter's execute has returned; its run ends only after the follow-up,
            // which needs this thread's events on its way.
            QVERIFY(!gate->followUp->hasEnded());
            gate->set(&FollowUpGate::open);
            // Opening the gate is not enough: the follow-up's invokeSync needs the events served
            // here, and the starter's run ends after it.
            waitForEnd(started);
            QVERIFY(gate->followUp->hasEnded());
        } else {
            // The starter ends although the gate is still closed, which shows that it does not
            // wait for the follow-up.
            waitForEnd(started);
            QVERIFY(!gate->followUp->hasEnded());
            gate->set(&FollowUpGate::open);
            waitForEnd(gate->followUp);
        }
        QCOMPARE(started->getState(), uint32_t(Future::Finished));
        QCOMPARE(gate->followUp->getState(), uint32_t(Future::Finished));
    }

    // A run's listener that another thread is running when the run ends: the command is
    // destroyed only after that call has returned, and no later event reaches it. On the
    // application thread the processor does not wait for the call but deletes the command
    // later.
    void aCommandOutlivesItsListenersCallOnAnotherThread_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("command thread") << int(Command::InCommandThread);
        QTest::newRow("application thread") << int(Command::InApplicationThread);
    }
    void aCommandOutlivesItsListenersCallOnAnotherThread()
    {
        QFETCH(int, mode);
        auto probe = std::make_shared<ListenerProbe>();
        auto *command = new ListeningCommand(probe);
        const qel::util::VyrPointer<Future> future = command->getFuture();
        // Needs a thread of its own, because fireEvent does not return while heard is held. The
        // loop below makes sure the call is inside before the run begins.
        std::thread teller([] { EventManager::getInstance()->fireEvent(ProbeEvent, nullptr, nullptr); });
        while (!probe->inCall.load())
            std::this_thread::yield();

        QVERIFY(CommandProcessor::getInstance()->processCommand(command, mode));
        waitForEnd(future);
        // The run has ended; give a deletion that does not wait the chance to happen.
        for (int i = 0; i < 100 && !probe->destroyed.load(); ++i) {
            // Up to 100 rounds with a pause of 1 ms each. Events are served as well, since a
            // deletion put off on this thread may need them.
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QVERIFY(!probe->destroyed.load());

        // Must come before the join: the teller cannot return until heard is let go.
        probe->release = true;
        teller.join();
        QTRY_VERIFY(probe->destroyed.load());
        QVERIFY(!probe->destroyedDuringCall.load());
    }

    // Serves events between the waits, as a run still under way may need the application thread to
    // end.
    void cleanupTestCase()
    {
        while (!CommandProcessor::getInstance()->waitForIdle(20))
            QCoreApplication::processEvents();
    }
};

// Sets up a core application without a GUI; these tests need its event handling but no widgets.
QTEST_GUILESS_MAIN(TestCommandProcessor)
#include "tst_commandprocessor.moc"
