#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/KestovarExport.h"

#include <QMutex>
#include <QSemaphore>

#include <atomic>
#include <deque>

namespace qel {
namespace scene {
class CVertexO;
}
namespace collision {
class CollisionGroups;
}
namespace commands {
namespace collision {

/// One worker of the crew that turns colliding vertices into collision groups during a
/// detection pass. The crew runs in the pool "calculateglobalgroups" and is fed through
/// one process-wide queue; the handler side (CollisionHandler) starts it with the first
/// entry it feeds, waits at the end of every pass that fed it until the queue is drained,
/// and stops it.
///
/// Hand-shake: the work semaphore carries one token per queued entry plus the tokens of
/// the end-of-pass and stop requests. At the end of a pass every worker that finds the
/// queue empty reports idle once and waits for the continue token; on stop every worker
/// reports done and ends.
class KESTOVAR_EXPORT CalculateGlobalListGroups : public qel::main::Command
{
public:
    /// One unit of work: colliding vertices of one model (owned) and that model's groups.
    struct GlobalQueueEntry
    {
        std::deque<qel::scene::CVertexO *> *vertices = nullptr;
        qel::collision::CollisionGroups *groups = nullptr;
    };

    /// Process-wide state shared by the workers and the handler side.
    struct Shared
    {
        std::deque<GlobalQueueEntry *> queue;
        QMutex mutex;
        QSemaphore work;
        QSemaphore idle;
        QSemaphore resume;
        QSemaphore done;
        std::atomic<bool> stop{false};
        std::atomic<bool> passEnd{false};
    };
    static Shared &shared();

    explicit CalculateGlobalListGroups(const QString &scriptName);
    ~CalculateGlobalListGroups() override;

    void execute() override;

    /// Adds every face around every vertex of the entry to the entry's groups.
    static void processEntry(const GlobalQueueEntry &entry);
};

} // namespace collision
} // namespace commands
} // namespace qel
