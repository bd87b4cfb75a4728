#include "kestovar/gui/HeldResults.h"

#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"

#include <QReadWriteLock>

namespace qel {
namespace gui {
namespace collision {

HeldResults::HeldResults(const qel::collision::CollisionGroupsMap &results)
{
    qel::collision::Handler *controller = qel::collision::Handler::getInstance();
    if (!hold(controller->getGuiDeleteLock()))
        return;
    // A load adds models' stores under the map's lock only: the walk below and the caller's
    // need it as well.
    m_Map = controller->tryHoldResults();
    if (!m_Map.owns_lock()) {
        release();
        return;
    }
    for (const auto &entry : results)
        if (entry.second && !hold(entry.second->getLock())) {
            release();
            return;
        }
    m_Granted = true;
}

HeldResults::~HeldResults()
{
    release();
}

bool HeldResults::hold(QReadWriteLock *lock)
{
    if (!lock->tryLockForRead())
        return false;
    m_Taken.push_back(lock);
    return true;
}

void HeldResults::release()
{
    if (m_Map.owns_lock())
        m_Map.unlock();
    for (auto it = m_Taken.rbegin(); it != m_Taken.rend(); ++it)
        (*it)->unlock();
    m_Taken.clear();
    m_Granted = false;
}

} // namespace collision
} // namespace gui
} // namespace qel
