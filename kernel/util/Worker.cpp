/*
 * Hands a unit of work to the application thread and settles who drops the reference taken for it.
 * runOnApplicationThread fixes that choice under the mutex, then posts a call that runs work() and
 * ends in finish. finish records the outcome in the shared State and wakes any waiter. The
 * reference is dropped by finish if waiting is off, or by wait() if it is on.
 */
#include "kernel/util/Worker.h"
#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/WorkerDelegate.h"

#include <QtGlobal>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace qel {
namespace util {

// Shared with the posted run, so that the run never touches a worker its caller may
// already have deleted after being woken.
struct Worker::State
{
    std::mutex mutex;
    std::condition_variable finished;
    bool wait = false;
    bool dontDeleteMySelf = false;
    bool done = false;
    bool ran = false;
    // The framework's reference, to be dropped by the waiter.
    bool waiterDisposes = false;
};

Worker::Worker(bool wait) : m_State(std::make_shared<State>())
{
    m_State->wait = wait;
}

Worker::~Worker() = default;

void Worker::setWait(bool wait)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->wait = wait;
}

bool Worker::isWaitEnabled() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->wait;
}

void Worker::setDontDeleteMySelf(bool dontDelete)
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    m_State->dontDeleteMySelf = dontDelete;
}

bool Worker::isDontDeleteMySelf() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->dontDeleteMySelf;
}

bool Worker::hasRun() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->ran;
}

void Worker::wait()
{
    std::shared_ptr<State> state = m_State;
    bool dispose = false;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->wait)
            return;
        state->finished.wait(lock, [&] { return state->done; });
        dispose = state->waiterDisposes;
        // Cleared under the lock, so that a second wait() cannot drop the same reference again.
        state->waiterDisposes = false;
    }
    if (dispose)
        unref(); // last touch of this object
}

void Worker::runOnApplicationThread(Worker *worker, bool waitForIt)
{
    if (!worker)
        return;
    std::shared_ptr<State> state = worker->m_State;
    bool disposeAfterRun = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (waitForIt)
            state->wait = true;
        // Reset before posting, so that waiting on a worker handed over again does not end on its
        // previous run.
        state->done = false;
        if (!state->dontDeleteMySelf) {
            // Keeps a worker that handles hold alive until it ran, and owns one nobody holds.
            worker->ref();
            // Exactly one side drops the reference: with wait set the waiter does, otherwise
            // finish does through disposeAfterRun.
            state->waiterDisposes = state->wait;
            disposeAfterRun = !state->wait;
        }
    }

    // Holds its own copy of state, because a woken caller may delete the worker at once. The
    // worker is touched after that only when finish itself still owns a reference.
    auto finish = [worker, state, disposeAfterRun](bool ran) {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->ran = ran;
            state->done = true;
            state->finished.notify_all();
        }
        if (disposeAfterRun)
            worker->unref();
    };

    WorkerDelegate::post(
        [worker, finish] {
            // An exception must not get past this point: it would skip finish and leave a waiter
            // blocked for ever. Work that threw still counts as run.
            try {
                worker->work();
            } catch (const std::exception &e) {
                qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "Worker",
                                      "Worker failed: %s", e.what());
            } catch (...) {
                qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "Worker",
                                      "Worker failed with an unknown exception");
            }
            finish(true);
        },
        [finish] {
            qel::log::Logger::log(qel::log::Warning, __FILE__, __LINE__, __func__, "Worker",
                                  "The application thread ended before a worker ran");
            // Wakes the waiter although nothing ran; hasRun() tells the two cases apart.
            finish(false);
        });

    if (waitForIt) {
        Q_ASSERT_X(WorkerDelegate::isApplicationThread() || !VyrObservedClass::isInsideNotification(), "Worker",
                   "waiting for the application thread inside an observer notification (see VyrObservedClass)");
        // On the application thread post has already run the work inline, so done is set and this
        // returns without blocking.
        worker->wait();
    }
}

} // namespace util
} // namespace qel
