#pragma once

#include "kernel/util/ParallelRun.h"
#include "kestovar/PassTeam.h"

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

/// Whether parallelTasksOn on this thread would hand its tasks to a pass team's helpers
/// that are running already: then even a little work is worth sharing.
inline bool teamServesHere()
{
    const PassTeam *team = PassTeam::led();
    return team && team->takesBatch();
}

/// Runs task(i) for every i in [0, count) on up to threads threads: the calling thread
/// and the threads of the pool that are free right now. It never waits for a busy pool
/// (the caller may itself run in it): tasks nobody else took run on the caller. Nor does it
/// wait for a pool thread that starts only after the caller ran out of tasks (on a loaded
/// machine a woken thread may get its core late): such a helper leaves at once, touching
/// nothing of the call. On the lead thread of a pass team that has helpers serving, the
/// tasks go to them instead of the pool (see PassTeam). Tasks must be independent of each
/// other.
template <class Task> void parallelTasksOn(QThreadPool &pool, int count, int threads, Task &&task)
{
    if (threads > 1 && teamServesHere()) {
        PassTeam::led()->run(count, threads, std::function<void(int)>(std::ref(task)));
        return;
    }
    // What the helpers share with the call; a late helper holds only this.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable idle;
        bool closed = false;
        int running = 0;
        std::atomic<int> next{0};
    };
    const std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    auto drain = [&task, count](Gate &g) {
        for (int i = g.next.fetch_add(1); i < count; i = g.next.fetch_add(1))
            task(i);
    };
    for (int k = 1; k < std::min(count, threads); ++k) {
        QRunnable *helper = QRunnable::create([gate, &drain]() {
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                if (gate->closed)
                    return;
                ++gate->running;
            }
            drain(*gate);
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                --gate->running;
            }
            gate->idle.notify_all();
        });
        if (!pool.tryStart(helper)) {
            delete helper;
            break;
        }
    }
    drain(*gate);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->closed = true;
    gate->idle.wait(lock, [&gate] { return gate->running == 0; });
}

/// parallelTasksOn Qt's global pool.
template <class Task> void parallelTasks(int count, int threads, Task &&task)
{
    parallelTasksOn(*QThreadPool::globalInstance(), count, threads, std::forward<Task>(task));
}

} // namespace collision
} // namespace qel
