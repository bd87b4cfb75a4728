#pragma once

#include "kestovar/CollisionMaps.h"

#include <QMutex>
#include <QReadWriteLock>

#include <mutex>
#include <vector>

namespace qel {
namespace gui {
namespace collision {

/// The collision results held for the collision viewer's reading on the application
/// thread, which never waits for a lock that background work holds (a run's start deletes
/// every step write-locked on its own thread, and may itself wait behind a long report).
///
/// Takes the controller's GUI delete lock, the results map's lock and the read lock of
/// every model's store, each only when it is free at once. Granted, all are held until
/// this goes: no step or group is deleted or changed meanwhile, and the map may be walked.
/// Refused, nothing is held and nothing may be read: the caller does its work again
/// shortly after. Application thread; not nested with another hold of these locks (the
/// map's lock is not re-entrant), and nothing that takes the map's lock is called while
/// it is held.
class HeldResults
{
public:
    explicit HeldResults(const qel::collision::CollisionGroupsMap &results);
    ~HeldResults();
    HeldResults(const HeldResults &) = delete;
    HeldResults &operator=(const HeldResults &) = delete;

    bool granted() const { return m_Granted; }

private:
    bool hold(QReadWriteLock *lock);
    void release();

    std::vector<QReadWriteLock *> m_Taken;
    std::unique_lock<QMutex> m_Map;
    bool m_Granted = false;
};

/// One lock held for reading when it was free at once (never waited for), until this goes.
struct HeldIfFree
{
    explicit HeldIfFree(QReadWriteLock *lock) : lock(lock), held(lock->tryLockForRead()) {}
    ~HeldIfFree()
    {
        if (held)
            lock->unlock();
    }
    HeldIfFree(const HeldIfFree &) = delete;
    HeldIfFree &operator=(const HeldIfFree &) = delete;
    QReadWriteLock *lock;
    const bool held;
};

} // namespace collision
} // namespace gui
} // namespace qel
