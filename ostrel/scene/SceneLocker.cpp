/*
 * Turns the lock type bits into calls on the scene's locks and counts the holds, so that the
 * destructor releases only what is still held.
 */
#include "ostrel/scene/SceneLocker.h"

namespace qel {
namespace scene {

SceneLocker::SceneLocker(const qel::util::VyrPointer<Scene> &scene, int lockType)
    : mp_Scene(scene), m_LockType(lockType), m_Count(1)
{
    acquire();
}

SceneLocker::~SceneLocker()
{
    // After an early unlock the count is 0, the exchange fails and nothing is released twice.
    int expected = 1;
    if (m_Count.compare_exchange_strong(expected, 0))
        releaseAll();
}

void SceneLocker::lock()
{
    ++m_Count;
    acquire();
}

void SceneLocker::unlock()
{
    // Releasing a guard that holds nothing would unlock mutexes this thread does not own.
    int count = m_Count.load();
    // A failed exchange reloads count, so the check against 0 is repeated with the current value.
    while (count > 0 && !m_Count.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 0)
        releaseAll();
}

void SceneLocker::acquire()
{
    if (!mp_Scene)
        return;
    // A type of 5 takes the data and structure locks and skips the transform lock.
    if (m_LockType & DATA)
        mp_Scene->lock();
    if (m_LockType & TRANSFORM)
        mp_Scene->transformLock();
    if (m_LockType & STRUCTURE)
        mp_Scene->structureLock();
}

void SceneLocker::releaseAll()
{
    if (!mp_Scene)
        return;
    if (m_LockType & STRUCTURE)
        mp_Scene->structureUnlock();
    if (m_LockType & TRANSFORM)
        mp_Scene->transformUnlock();
    if (m_LockType & DATA)
        mp_Scene->unlock();
}

} // namespace scene
} // namespace qel
