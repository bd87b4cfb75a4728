#include "kernel/util/WorkerDelegate.h"

#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/Logger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace qel {
namespace util {

namespace {

// Travels with a posted call; tells whether it ran, and reports a call that the event
// loop discarded unrun.
struct PostedCall
{
    std::function<void()> call;
    std::function<void()> dropped;
    std::atomic<bool> ran{false};

    ~PostedCall()
    {
        if (!ran && dropped)
            dropped();
    }
    void run()
    {
        ran = true;
        call();
    }
};

void logFailure(const char *what)
{
    qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "Worker",
                          "Work on the application thread failed: %s", what);
}

// Runs a call whose failure nobody waits for.
void runAndLog(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &e) {
        logFailure(e.what());
    } catch (...) {
        logFailure("unknown exception");
    }
}

struct SyncState
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;

    void finish(std::exception_ptr error)
    {
        std::lock_guard<std::mutex> lock(mutex);
        failure = error;
        done = true;
        finished.notify_all();
    }
};

// An invokeSync call whose caller waits: run once, by whichever of the event loop and a
// waiting application thread takes it first.
struct SyncCall
{
    std::function<void()> body;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> taken{false};
};

// The calls not taken yet. Never destroyed: pool threads may still wait at exit.
struct SyncCalls
{
    std::mutex mutex;
    std::vector<std::shared_ptr<SyncCall>> waiting;
};

SyncCalls &syncCalls()
{
    static SyncCalls *calls = new SyncCalls;
    return *calls;
}

void addSyncCall(const std::shared_ptr<SyncCall> &call)
{
    std::lock_guard<std::mutex> lock(syncCalls().mutex);
    syncCalls().waiting.push_back(call);
}

// False when the call was taken before.
bool take(const std::shared_ptr<SyncCall> &call)
{
    if (call->taken.exchange(true))
        return false;
    std::vector<std::shared_ptr<SyncCall>> &waiting = syncCalls().waiting;
    std::lock_guard<std::mutex> lock(syncCalls().mutex);
    waiting.erase(std::remove(waiting.begin(), waiting.end(), call), waiting.end());
    return true;
}

} // namespace

bool WorkerDelegate::runSyncCallsOf(const std::vector<std::thread::id> &callers)
{
    std::vector<std::shared_ptr<SyncCall>> calls;
    {
        std::lock_guard<std::mutex> lock(syncCalls().mutex);
        for (const std::shared_ptr<SyncCall> &call : syncCalls().waiting)
            if (std::find(callers.begin(), callers.end(), call->caller) != callers.end())
                calls.push_back(call);
    }
    bool ran = false;
    for (const std::shared_ptr<SyncCall> &call : calls) {
        if (take(call)) {
            call->body();
            ran = true;
        }
    }
    return ran;
}

QThread *WorkerDelegate::getApplicationThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

bool WorkerDelegate::isApplicationThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

void WorkerDelegate::post(std::function<void()> call, std::function<void()> dropped)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        call();
        return;
    }
    auto posted = std::make_shared<PostedCall>();
    posted->call = std::move(call);
    posted->dropped = std::move(dropped);
    QMetaObject::invokeMethod(app, [posted] { posted->run(); }, Qt::QueuedConnection);
}

void WorkerDelegate::invoke(AbstractDelegate *delegate)
{
    if (!delegate)
        return;
    std::shared_ptr<AbstractDelegate> owned(delegate);
    invoke(std::function<void()>([owned] { owned->invoke(); }));
}

void WorkerDelegate::invoke(std::function<void()> function)
{
    if (!function)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        runAndLog(function); // no event loop that could run it later
        return;
    }
    // Queued even on the application thread: the caller may be inside the object the
    // delegate deletes.
    QMetaObject::invokeMethod(app, [function] { runAndLog(function); }, Qt::QueuedConnection);
}

void WorkerDelegate::invokeSync(AbstractDelegate *delegate)
{
    if (!delegate)
        return;
    // Deleted once the call and its last copy are gone.
    std::shared_ptr<AbstractDelegate> owned(delegate);
    invokeSync(std::function<void()>([owned] { owned->invoke(); }));
}

void WorkerDelegate::invokeSync(std::function<void()> function)
{
    if (!function)
        return;
    if (isApplicationThread()) {
        function();
        return;
    }
    Q_ASSERT_X(!VyrObservedClass::isInsideNotification(), "WorkerDelegate::invokeSync",
               "waiting for the application thread inside an observer notification (see VyrObservedClass)");
    auto state = std::make_shared<SyncState>();
    auto call = std::make_shared<SyncCall>();
    call->body = [function, state] {
        std::exception_ptr failure;
        try {
            function();
        } catch (...) {
            failure = std::current_exception();
        }
        state->finish(failure);
    };
    addSyncCall(call);
    post(
        [call] {
            if (take(call))
                call->body();
        },
        [call, state] {
            if (!take(call))
                return; // a waiting application thread ran it
            qel::log::Logger::log(qel::log::Warning, __FILE__, __LINE__, __func__, "Worker",
                                  "The application thread ended before a waiting call ran");
            state->finish(nullptr);
        });
    std::unique_lock<std::mutex> lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done; });
    if (state->failure)
        std::rethrow_exception(state->failure);
}

} // namespace util
} // namespace qel
