#include "kernel/util/WorkerDelegate.h"

#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/Logger.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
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

} // namespace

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
    post(
        [function, state] {
            std::exception_ptr failure;
            try {
                function();
            } catch (...) {
                failure = std::current_exception();
            }
            state->finish(failure);
        },
        [state] {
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
