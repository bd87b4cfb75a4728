/*
 * Hands a function, a synchronous delegate and a worker over from a plain thread in a process
 * without an application object, and checks that each ran on that same thread. The lambdas write
 * thread ids into locals of the test, which are compared only after the join.
 */
#include "kernel/util/Delegate.h"
#include "kernel/util/Worker.h"
#include "kernel/util/WorkerDelegate.h"

#include <QtTest>

#include <thread>

using namespace qel::util;

namespace {
struct FlagWorker : Worker
{
    explicit FlagWorker(std::thread::id *ranOn) : mp_RanOn(ranOn) {}
    void work() override { *mp_RanOn = std::this_thread::get_id(); }
    std::thread::id *mp_RanOn;
};
} // namespace

// Without an application object there is no application thread to wait for: every
// hand-over runs at once on the calling thread.
class TestNoApplication : public QObject
{
    Q_OBJECT
private slots:
    void handOversRunInline()
    {
        // QTEST_APPLESS_MAIN creates no application. With one, the synchronous hand-overs would
        // wait for an event loop that does not turn while this thread sits in join.
        QVERIFY(!QCoreApplication::instance());
        std::thread::id delegateThread, syncThread, workerThread, caller;
        std::thread t([&] {
            caller = std::this_thread::get_id();
            WorkerDelegate::invoke([&] { delegateThread = std::this_thread::get_id(); });
            WorkerDelegate::invokeSync(new FunctionDelegate([&] { syncThread = std::this_thread::get_id(); }));
            Worker::runOnApplicationThread(new FlagWorker(&workerThread), true);
        });
        t.join();
        QCOMPARE(delegateThread, caller);
        QCOMPARE(syncThread, caller);
        QCOMPARE(workerThread, caller);
        QVERIFY(WorkerDelegate::isApplicationThread());
    }
};

QTEST_APPLESS_MAIN(TestNoApplication)
#include "tst_noapplication.moc"
