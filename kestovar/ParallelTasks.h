#pragma once

#include "kernel/util/ParallelRun.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <utility>

namespace qel {
namespace collision {

/// How many threads the collision engine gives one task: the global pool's limit, but no
/// more than the cores this process may run on (a program confined to one core runs one
/// query worker, not one per core of the machine taking turns on it).
inline int engineThreads()
{
    return std::max(1, std::min(QThreadPool::globalInstance()->maxThreadCount(), int(qel::util::usableCores())));
}

/// Runs task(i) for every i in [0, count) on up to threads threads: the calling thread
/// and the threads of the pool that are free right now. It never waits for a busy pool
/// (the caller may itself run in it): tasks nobody else took run on the caller. Tasks
/// must be independent of each other.
template <class Task> void parallelTasksOn(QThreadPool &pool, int count, int threads, Task &&task)
{
    std::atomic<int> next{0};
    auto drain = [&]() {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            task(i);
    };
    QSemaphore done(0);
    int helpers = 0;
    for (int k = 1; k < std::min(count, threads); ++k) {
        QRunnable *helper = QRunnable::create([&]() {
            drain();
            done.release();
        });
        if (!pool.tryStart(helper)) {
            delete helper;
            break;
        }
        ++helpers;
    }
    drain();
    done.acquire(helpers);
}

/// parallelTasksOn Qt's global pool.
template <class Task> void parallelTasks(int count, int threads, Task &&task)
{
    parallelTasksOn(*QThreadPool::globalInstance(), count, threads, std::forward<Task>(task));
}

} // namespace collision
} // namespace qel
