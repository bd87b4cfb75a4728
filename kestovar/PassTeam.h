#pragma once

#include "kestovar/KestovarExport.h"

#include <atomic>
#include <functional>

namespace qel {
namespace collision {

/// The pool threads that helped with a pass's exact stage, kept for the pass's closing
/// (its groups and distances). A woken pool thread may get its core a long time after it
/// was asked (tenths of a millisecond on a quiet machine, milliseconds on a loaded one),
/// which is the whole closing of a small pass: threads that are running already take
/// shares of the closing's parallel tasks at once instead.
///
/// Threads: helpers call serve() once their own work is done and stay in it, polling,
/// until the pass's thread calls close(). The pass's thread leads: while a Lead of it
/// lives, parallelTasksOn called on that thread hands its tasks to the serving helpers
/// (run) instead of waking pool threads. A task running on a helper that calls
/// parallelTasksOn itself uses the pool as before, and so does a task of the lead's own
/// batch. Not copyable.
class KESTOVAR_EXPORT PassTeam
{
public:
    PassTeam() = default;
    PassTeam(const PassTeam &) = delete;
    PassTeam &operator=(const PassTeam &) = delete;

    /// From a helper thread: takes shares of the batches run hands out until close().
    /// Returns at once when the team is closed already.
    void serve();
    /// From the lead's thread: serving helpers leave; returns once they have. Later
    /// serve() calls return at once.
    void close();
    /// From the lead's thread: task(i) for every i in [0, count), on the calling thread
    /// and on at most threads - 1 of the serving helpers. Returns when every task ran.
    void run(int count, int threads, const std::function<void(int)> &task);
    /// Whether run would hand tasks to helpers now (some serve, no batch of this team
    /// runs on the calling thread).
    bool takesBatch() const;
    /// Helpers serving now.
    int serving() const { return m_Serving.load(); }
    /// Batches run has handed to helpers so far.
    unsigned handedBatches() const { return m_Generation.load(); }

    /// The team the calling thread leads, null when none.
    static PassTeam *led();
    /// Makes the calling thread the team's lead for its lifetime; closes the team at its end.
    class KESTOVAR_EXPORT Lead
    {
    public:
        explicit Lead(PassTeam &team);
        ~Lead();
        Lead(const Lead &) = delete;
        Lead &operator=(const Lead &) = delete;

    private:
        PassTeam &m_Team;
        PassTeam *mp_Before;
    };

private:
    struct Batch
    {
        const std::function<void(int)> *task = nullptr;
        int count = 0;
        int helpers = 0;
        std::atomic<int> next{0};
        std::atomic<int> joined{0};
    };
    static void drain(Batch &batch);

    /// The batch being handed out (null between batches), published with a new
    /// generation so that a helper takes each batch once.
    std::atomic<Batch *> mp_Batch{nullptr};
    std::atomic<unsigned> m_Generation{0};
    /// Helpers between looking at mp_Batch and being done with it: the lead retires a
    /// batch and waits for this to reach 0 before its tasks' data goes.
    std::atomic<int> m_Inside{0};
    std::atomic<int> m_Serving{0};
    std::atomic<bool> m_Closed{false};
    /// The lead's own: a batch runs (nested calls go to the pool).
    bool m_Running = false;
};

} // namespace collision
} // namespace qel
