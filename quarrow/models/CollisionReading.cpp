/*
 * Holds read locks on collision stores for the life of a reading on the application thread.
 * Nothing here waits: each lock is only tried, and if one is not free, refuse gives back what was
 * taken and records whether a retry makes sense. The order is the controller's delete lock, a
 * check that the stores are still among the results, then the stores' own locks. t_Held lists what
 * this thread holds, so a nested reading does not take the same lock twice.
 */
#include "quarrow/models/CollisionReading.h"

#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "quarrow/models/DiagramModel.h"
#include "quarrow/models/QelDiagramModel.h"

#include <QCoreApplication>
#include <QReadWriteLock>
#include <QThread>

#include <algorithm>

namespace qel {
namespace diagram {
namespace model {

namespace {

/// The locks the readings of this thread hold, innermost last.
thread_local std::vector<QReadWriteLock *> t_Held;

bool heldHere(const QReadWriteLock *lock)
{
    return std::find(t_Held.begin(), t_Held.end(), lock) != t_Held.end();
}

} // namespace

CollisionReading::CollisionReading(const std::vector<qel::collision::CollisionGroups *> &stores)
{
    take(stores);
}

CollisionReading::CollisionReading(qel::collision::CollisionGroups *store)
{
    take(store ? std::vector<qel::collision::CollisionGroups *>{store} : std::vector<qel::collision::CollisionGroups *>());
}

CollisionReading::CollisionReading(DiagramModel *model)
{
    take(storesOf(model));
}

CollisionReading::~CollisionReading()
{
    release();
}

void CollisionReading::release()
{
    // Unlocks in reverse order of taking. The list ends up empty, so the destructor's call after a
    // refusal does nothing.
    for (auto it = m_Taken.rbegin(); it != m_Taken.rend(); ++it) {
        (*it)->unlock();
        // The base of a reverse iterator lies one place further on: with {A, B} and A found,
        // held.base() points to B and next(held).base() to A, the entry to erase.
        auto held = std::find(t_Held.rbegin(), t_Held.rend(), *it);
        if (held != t_Held.rend())
            t_Held.erase(std::next(held).base());
    }
    m_Taken.clear();
}

void CollisionReading::refuse(bool retryable)
{
    release();
    m_Granted = false;
    m_Retryable = retryable;
}

bool CollisionReading::onApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::vector<qel::collision::CollisionGroups *> CollisionReading::storesOf(DiagramModel *model)
{
    std::vector<qel::collision::CollisionGroups *> stores;
    if (!model)
        return stores;
    if (auto *single = dynamic_cast<QelDiagramModel *>(model))
        if (single->getCollisionGroups())
            stores.push_back(single->getCollisionGroups());
    // Parts may have parts of their own and may share a store; a shared one is listed once.
    for (const auto &part : model->getDiagramModels())
        for (qel::collision::CollisionGroups *store : storesOf(part.get()))
            if (std::find(stores.begin(), stores.end(), store) == stores.end())
                stores.push_back(store);
    return stores;
}

bool CollisionReading::hold(QReadWriteLock *lock)
{
    // A lock held by an outer reading is not added to m_Taken, so the end of this one leaves it
    // locked.
    if (heldHere(lock))
        return true;
    if (!lock->tryLockForRead())
        return false;
    m_Taken.push_back(lock);
    t_Held.push_back(lock);
    return true;
}

void CollisionReading::take(const std::vector<qel::collision::CollisionGroups *> &stores)
{
    // On other threads, or with nothing to read, no lock is taken and no refusal is recorded.
    if (!onApplicationThread() || stores.empty())
        return;
    // Without a controller the stores are nobody's results but their owner's (tests): only
    // their own locks count.
    qel::collision::Handler *controller =
        qel::collision::Handler::exists() ? qel::collision::Handler::getInstance() : nullptr;
    if (controller) {
        if (!hold(controller->getGuiDeleteLock())) {
            refuse(true);
            return;
        }
        // A store this thread holds was checked when it was taken; the others must still be
        // results: a removed model's store goes once the delete lock is free.
        std::vector<qel::collision::CollisionGroups *> unchecked;
        for (qel::collision::CollisionGroups *store : stores)
            if (!heldHere(store->getLock()))
                unchecked.push_back(store);
        if (!unchecked.empty()) {
            // Held only for the lookup: the mutex is free again before the stores' own locks are
            // tried.
            const std::unique_lock<QMutex> results = controller->tryHoldResults();
            if (!results.owns_lock()) {
                refuse(true);
                return;
            }
            const qel::collision::CollisionGroupsMap *map = controller->getCollisionGroups();
            for (qel::collision::CollisionGroups *store : unchecked) {
                const bool known = std::any_of(map->begin(), map->end(),
                                               [store](const auto &entry) { return entry.second == store; });
                if (!known) {
                    refuse(false);
                    return;
                }
            }
        }
    }
    for (qel::collision::CollisionGroups *store : stores)
        if (!hold(store->getLock())) {
            // All or nothing: if the third store is busy, whatever this reading locked for the
            // first two is given back, with the delete lock.
            refuse(true);
            return;
        }
}

} // namespace model
} // namespace diagram
} // namespace qel
