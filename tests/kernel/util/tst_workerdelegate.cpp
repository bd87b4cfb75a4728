/*
 * Checks how delegates and workers get from a calling thread to the application thread, who waits
 * for them and who deletes them. The test functions run on the application thread, and
 * runOnOtherThread supplies a second caller while an event loop here serves what that caller
 * posts. Target and ProbeWorker record what ran and on which thread, and the death counters show
 * whether an object was disposed of once and at the right moment.
 */
#include "kernel/util/Delegate.h"
#include "kernel/util/Logger.h"
#include "kernel/util/VyrPointer.h"
#include "kernel/util/Worker.h"
#include "kernel/util/WorkerDelegate.h"
#include "tests/CapturedLog.h"

#include <QtTest>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace qel::util;

namespace {

// Runs job on a thread of its own while the application thread keeps its event loop
// going, and returns once the job is done.
template <class Job>
void runOnOtherThread(Job job)
{
    QEventLoop loop;
    // An exception leaving job would end the process through std::terminate, so a job that expects
    // one has to catch it itself.
    std::thread t([&] {
        job();
        // Queued because the job may be done before exec starts: a direct quit would then be lost
        // and the loop would never end, whereas a posted one waits for it.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    // The loop and whatever job captured by reference live on this stack, so the thread has to be
    // over before they go.
    t.join();
}

// Receiver of the delegate calls. Each method except fail leaves a line of text with its
// arguments, so a test can compare name, order and values at once. Nothing here is locked: a test
// reads the fields only when the run is known to be over or not yet begun.
struct Target
{
    QStringList calls;
    QThread *lastThread = nullptr;
    void none() { note("none"); }
    void one(const QString &a) { note("one " + a); }
    void byValue(int a) { note(QStringLiteral("value %1").arg(a)); }
    // Const and with a result, to show that a delegate accepts such a member and drops what it
    // returns. The cast is allowed because the Target objects of the tests are not const
    // themselves.
    int two(int a, double b) const
    {
        const_cast<Target *>(this)->note(QStringLiteral("two %1 %2").arg(a).arg(b));
        return a;
    }
    void three(int a, int b, int c) { note(QStringLiteral("three %1 %2 %3").arg(a).arg(b).arg(c)); }
    void four(QString a, bool b, bool c, bool d) { note(QStringLiteral("four %1 %2 %3 %4").arg(a).arg(b).arg(c).arg(d)); }
    void fail() { throw std::runtime_error("delegate failed"); }
    void note(const QString &s)
    {
        calls << s;
        lastThread = QThread::currentThread();
    }
};

// Counts its deletions so tests see who disposed of it.
template <class Base>
struct Counted : Base
{
    template <class... A>
    Counted(std::atomic<int> *deaths, A &&...a) : Base(std::forward<A>(a)...), mp_Deaths(deaths)
    {
    }
    // The override compiles only if Base has a virtual destructor, which is what makes a delete
    // through a base pointer arrive here. The counter is atomic because that delete may happen on
    // another thread than the reading, and it must outlive the object.
    ~Counted() override { mp_Deaths->fetch_add(1); }
    std::atomic<int> *mp_Deaths;
};

// Its plain fields are written on the thread that runs work and read by the caller after wait has
// returned; reading them earlier would be a data race.
struct ProbeWorker : Worker
{
    explicit ProbeWorker(std::atomic<int> *deaths) : mp_Deaths(deaths) {}
    ~ProbeWorker() override { mp_Deaths->fetch_add(1); }
    void work() override
    {
        ranOn = QThread::currentThread();
        result = 42;
    }
    std::atomic<int> *mp_Deaths;
    QThread *ranOn = nullptr;
    int result = 0;
};

struct FailingWorker : Worker
{
    void work() override { throw std::runtime_error("no window today"); }
};

} // namespace

class TestWorkerDelegate : public QObject
{
    Q_OBJECT
private slots:
    // The kind picks the delegate class in the test, and expected is the text Target writes.
    // Booleans come out as 1 and 0, so true, false, true gives "four doc 1 0 1".
    void delegatesCallWithStoredArguments_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "0" << "none";
        QTest::newRow("one by reference") << "1" << "one first";
        QTest::newRow("one by value") << "1v" << "value 7";
        QTest::newRow("two, const member with result") << "2" << "two 3 2.5";
        QTest::newRow("three") << "3" << "three 1 2 3";
        QTest::newRow("four") << "4" << "four doc 1 0 1";
        QTest::newRow("safe text") << "safe" << "one first";
    }
    void delegatesCallWithStoredArguments()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        Target target;
        QString text = QStringLiteral("first");
        int number = 7;
        // Each branch names the argument types as stored, not as the method declares them: one
        // takes a const reference, yet its delegate holds a QString.
        AbstractDelegate *d = nullptr;
        if (kind == "0")
            d = new Delegate0<Target>(&target, &Target::none);
        else if (kind == "1")
            d = new Delegate<Target, QString>(&target, &Target::one, text);
        else if (kind == "1v")
            d = new Delegate<Target, int>(&target, &Target::byValue, number);
        else if (kind == "2")
            d = new Delegate2<Target, int, double>(&target, &Target::two, 3, 2.5);
        else if (kind == "3")
            d = new Delegate3<Target, int, int, int>(&target, &Target::three, 1, 2, 3);
        else if (kind == "4")
            d = new Delegate4<Target, QString, bool, bool, bool>(&target, &Target::four, "doc", true, false, true);
        else
            d = new SafeDelegate<Target, QString>(&target, &Target::one, text);
        // The call sees the values of the moment the delegate was built.
        text = QStringLiteral("changed");
        number = 8;
        d->invoke();
        delete d;
        QCOMPARE(target.calls.join('|'), expected);
    }

    void invokeSyncOnApplicationThreadRunsAtOnce()
    {
        Target target;
        std::atomic<int> deaths{0};
        // The delegate is handed over for good: it has already run and been deleted when
        // invokeSync returns, so the caller keeps no pointer to it.
        WorkerDelegate::invokeSync(new Counted<Delegate0<Target>>(&deaths, &target, &Target::none));
        QCOMPARE(target.calls, QStringList{"none"});
        QCOMPARE(target.lastThread, QCoreApplication::instance()->thread());
        QCOMPARE(deaths.load(), 1);
    }

    void invokeOnApplicationThreadRunsLater()
    {
        // A module may hand its own deletion to invoke from inside the object: the
        // delegate must not run before the caller has returned.
        Target target;
        std::atomic<int> deaths{0};
        WorkerDelegate::invoke(new Counted<Delegate0<Target>>(&deaths, &target, &Target::none));
        WorkerDelegate::invoke([&target] { target.calls << QStringLiteral("function"); });
        QVERIFY(target.calls.isEmpty());
        QCOMPARE(deaths.load(), 0);
        // Delivers what was posted without an event loop. The entries come out in the order they
        // went in, hence "none" before "function".
        QCoreApplication::sendPostedEvents();
        QCOMPARE(target.calls, (QStringList{"none", "function"}));
        QCOMPARE(target.lastThread, QCoreApplication::instance()->thread());
        QCOMPARE(deaths.load(), 1);
    }

    void invokeMayDeleteTheCallingObject()
    {
        // The pattern later modules use: an object on the application thread queues its
        // own deletion and goes on using itself until the call returns.
        struct SelfDeleting
        {
            bool *deleted;
            void finish()
            {
                qel::util::WorkerDelegate::invoke([this] { delete this; });
                QVERIFY(!*deleted); // still alive: the deletion waits for the event loop
            }
            ~SelfDeleting() { *deleted = true; }
        };
        bool deleted = false;
        (new SelfDeleting{&deleted})->finish();
        QVERIFY(!deleted);
        // Turns the event loop until the queued deletion has run or the time limit is reached.
        QTRY_VERIFY(deleted);
    }

    void invokeSyncFromOtherThreadWaitsForTheRun()
    {
        Target target;
        std::atomic<int> deaths{0};
        QStringList seenByCaller;
        runOnOtherThread([&] {
            WorkerDelegate::invokeSync(
                new Counted<Delegate<Target, QString>>(&deaths, &target, &Target::one, QStringLiteral("x")));
            // Copied on the calling thread without a lock, which works because the run on the
            // application thread is finished and nothing else touches calls.
            seenByCaller = target.calls; // already there when invokeSync returned
        });
        QCOMPARE(seenByCaller, QStringList{"one x"});
        QCOMPARE(target.lastThread, QCoreApplication::instance()->thread());
        QCOMPARE(deaths.load(), 1);
    }

    void invokeSyncPassesFailureToCaller()
    {
        Target target;
        bool thrown = false;
        runOnOtherThread([&] {
            // The exception is thrown on the application thread and has to surface here, in the
            // thread that called invokeSync. It is turned into a flag, which is checked after that
            // thread has been joined.
            try {
                WorkerDelegate::invokeSync(new Delegate0<Target>(&target, &Target::fail));
            } catch (const std::runtime_error &e) {
                thrown = QByteArray(e.what()) == "delegate failed";
            }
        });
        QVERIFY(thrown);
    }

    void invokeFromOtherThreadDoesNotWait()
    {
        // The delegate blocks the application thread until the caller has gone on; a
        // waiting invoke would never get there.
        QSemaphore callerWentOn;
        std::atomic<bool> wentOnBeforeRun{false};
        std::atomic<int> deaths{0};
        QEventLoop loop;
        std::thread t([&] {
            WorkerDelegate::invoke(new Counted<FunctionDelegate>(&deaths, [&] {
                callerWentOn.acquire();
                wentOnBeforeRun = true;
                // Runs inside loop.exec on the application thread, so a direct quit reaches a loop
                // that is already turning.
                loop.quit();
            }));
            // Reached only after invoke has returned. If invoke waited for the delegate, the
            // delegate would wait in acquire for this release, and both threads would hang.
            callerWentOn.release();
        });
        loop.exec();
        t.join();
        QVERIFY(wentOnBeforeRun.load());
        QCOMPARE(deaths.load(), 1);
    }

    // A worker is deleted by the framework unless dontDelete is set or a handle holds it. So
    // deathsAfterRun is 1 in the rows where both are false and 0 in the others, whichever thread
    // hands over.
    void workerLifetime_data()
    {
        QTest::addColumn<bool>("otherThread");
        QTest::addColumn<bool>("wait");
        QTest::addColumn<bool>("dontDelete");
        QTest::addColumn<bool>("handle");
        // deaths right after the hand-over (and wait), before the caller drops anything
        QTest::addColumn<int>("deathsAfterRun");
        QTest::newRow("app thread, framework deletes") << false << false << false << false << 1;
        QTest::newRow("app thread, waited, framework deletes") << false << true << false << false << 1;
        QTest::newRow("app thread, caller keeps") << false << true << true << false << 0;
        QTest::newRow("other thread, waited, framework deletes") << true << true << false << false << 1;
        QTest::newRow("other thread, caller keeps") << true << true << true << false << 0;
        QTest::newRow("other thread, held by a handle") << true << true << false << true << 0;
        QTest::newRow("app thread, held by a handle") << false << false << false << true << 0;
    }
    void workerLifetime()
    {
        QFETCH(bool, otherThread);
        QFETCH(bool, wait);
        QFETCH(bool, dontDelete);
        QFETCH(bool, handle);
        QFETCH(int, deathsAfterRun);
        std::atomic<int> deaths{0};
        auto *worker = new ProbeWorker(&deaths);
        VyrPointer<Worker> holder;
        // The handle has to take its reference before the hand-over. Taken later, it could point
        // to a worker that has already run and been deleted.
        if (handle)
            holder = worker;
        // Both settings come before the hand-over, because from then on the worker may be running,
        // or gone, on another thread.
        worker->setWait(wait);
        worker->setDontDeleteMySelf(dontDelete);
        QThread *ranOn = nullptr;
        int result = 0;
        auto handOver = [&] {
            Worker::runOnApplicationThread(worker);
            // Only a worker that is kept may be read after wait, so its results are copied here.
            // In the row with neither wait, dontDelete nor handle, the pointer is not touched
            // again after the hand-over.
            if (dontDelete || handle) {
                worker->wait();
                ranOn = worker->ranOn;
                result = worker->result;
            } else if (wait) {
                worker->wait(); // the worker is gone once this returns
            }
        };
        if (otherThread)
            runOnOtherThread(handOver);
        else
            handOver();
        QCOMPARE(deaths.load(), deathsAfterRun);
        if (dontDelete || handle) {
            QCOMPARE(ranOn, QCoreApplication::instance()->thread());
            QCOMPARE(result, 42);
            QVERIFY(worker->hasRun());
        }
        // Whoever asked to keep the worker deletes it. For a row with a handle the release below
        // does so instead, and in the remaining rows holder is empty. Each way the count ends at
        // exactly 1.
        if (dontDelete)
            delete worker;
        holder.release();
        QCOMPARE(deaths.load(), 1);
    }

    void workerWithoutWaitIsDeletedAfterItsPostedRun()
    {
        std::atomic<int> deaths{0};
        QEventLoop loop;
        std::thread t([&] {
            // Nobody waits for this worker, so it must be deleted after its run without help. The
            // quit posted next ends the loop only when that run is over, which makes the count
            // below reliable.
            Worker::runOnApplicationThread(new ProbeWorker(&deaths));
            // Queued behind the worker's run.
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        t.join();
        QCOMPARE(deaths.load(), 1);
    }

    void failingWorkerStillReleasesItsWaiter()
    {
        // Set up before the worker runs, so that the message logged for its exception is captured.
        testsupport::CapturedLog log;
        auto *worker = new FailingWorker;
        worker->setWait(true);
        worker->setDontDeleteMySelf(true);
        runOnOtherThread([&] {
            Worker::runOnApplicationThread(worker);
            // Has to return although work threw. Otherwise the job would never end, no quit would
            // be posted and the test would hang.
            worker->wait();
        });
        // A run that failed still counts as a run; the failure shows in the log, not in the
        // caller.
        QVERIFY(worker->hasRun());
        QVERIFY(log.sink->contains(QStringLiteral("no window today"), qel::log::Error));
        delete worker;
    }

    void runOnApplicationThreadCanWaitItself()
    {
        std::atomic<int> deaths{0};
        VyrPointer<ProbeWorker> worker(new ProbeWorker(&deaths));
        // The true asks the hand-over to wait, so no wait call is needed and ranOn can be read
        // afterwards. The handle keeps the worker alive past its run, and releasing it brings the
        // one deletion.
        runOnOtherThread([&] { Worker::runOnApplicationThread(worker, true); });
        QVERIFY(worker->hasRun());
        QCOMPARE(worker->ranOn, QCoreApplication::instance()->thread());
        QCOMPARE(deaths.load(), 0);
        worker.release();
        QCOMPARE(deaths.load(), 1);
    }
};

// Creates the application object before the tests run, which makes the thread of the test
// functions the application thread they compare against.
QTEST_MAIN(TestWorkerDelegate)
#include "tst_workerdelegate.moc"
