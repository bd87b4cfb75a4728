#pragma once

#include "quarrow/QuarrowExport.h"

#include <vector>

class QReadWriteLock;

namespace qel {
namespace collision {
class CollisionGroups;
}
namespace diagram {
namespace model {

class DiagramModel;

/// A diagram's reading of collision results on the application thread.
///
/// A trajectory deletes and rebuilds every model's steps on its own thread (under the
/// collision controller's delete lock, and each store's lock for every change of its
/// steps), and a removed model's store is deleted under the delete lock too. The
/// application thread neither reads a step or group meanwhile nor waits for that work: a
/// reading takes the delete lock and the read lock of every store it names, each only
/// when it is free at once, and holds them from construction to destruction; granted()
/// tells whether it got them all and every store is still one of the controller's
/// results. A refused reading holds nothing and nothing may be read: the caller draws
/// nothing or keeps what it showed, and tries again later while retryable().
///
/// Off the application thread a reading takes nothing and is always granted: a report or
/// a command holds the results for its whole work. Readings nest on one thread: an inner
/// one reuses the locks the outer ones hold. Pointers to steps and groups must not outlive
/// the reading they were read under.
class QUARROW_EXPORT CollisionReading
{
public:
    explicit CollisionReading(const std::vector<qel::collision::CollisionGroups *> &stores);
    explicit CollisionReading(qel::collision::CollisionGroups *store);
    /// The stores the model reads (storesOf).
    explicit CollisionReading(DiagramModel *model);
    ~CollisionReading();
    CollisionReading(const CollisionReading &) = delete;
    CollisionReading &operator=(const CollisionReading &) = delete;

    bool granted() const { return m_Granted; }
    /// Whether a refused reading may be granted later: false when a store is no longer one
    /// of the controller's results (its model went; its diagrams are closing).
    bool retryable() const { return m_Retryable; }

    static bool onApplicationThread();
    /// The stores of the model's collision results, a multi model's parts' included.
    static std::vector<qel::collision::CollisionGroups *> storesOf(DiagramModel *model);

private:
    void take(const std::vector<qel::collision::CollisionGroups *> &stores);
    /// Takes the lock unless this thread's readings hold it; false when it is not free.
    bool hold(QReadWriteLock *lock);
    void release();
    void refuse(bool retryable);

    std::vector<QReadWriteLock *> m_Taken;
    bool m_Granted = true;
    bool m_Retryable = true;
};

} // namespace model
} // namespace diagram
} // namespace qel
