#include "ostrel/scene/Scene.h"

#include "kernel/main/events/EventManager.h"
#include "ostrel/scene/SceneEvents.h"

#include <QMutexLocker>

namespace qel {
namespace scene {

namespace sceneevents = qel::events::scene;

void Scene::lock()
{
    m_DataLock.lock();
}

void Scene::unlock()
{
    m_DataLock.unlock();
}

bool Scene::tryLock()
{
    return m_DataLock.tryLock(0);
}

// The counters are not mutexes: while they are above 0, commands and views that would move
// elements, or add and remove them, refuse to act. Only the first taking and the last
// release are announced, while the counter's mutex is held.

void Scene::transformLock()
{
    QMutexLocker locker(&m_TransformLockMutex);
    m_TransformLocked = true;
    if (++m_TransformLockCount == 1)
        qel::main::EventManager::getInstance()->fireEvent(sceneevents::SCENE_TRANSFORM_LOCKED, nullptr, this);
}

void Scene::transformUnlock()
{
    QMutexLocker locker(&m_TransformLockMutex);
    if (m_TransformLockCount-- == 1) {
        m_TransformLocked = false;
        qel::main::EventManager::getInstance()->fireEvent(sceneevents::SCENE_TRANSFORM_UNLOCKED, nullptr, this);
    }
}

void Scene::structureLock()
{
    QMutexLocker locker(&m_StructureLockMutex);
    m_StructureLocked = true;
    if (++m_StructureLockCount == 1) {
        bool locked = true;
        qel::main::EventManager::getInstance()->fireEvent(sceneevents::SCENE_STRUCTURE_LOCKED, &locked, this);
    }
}

void Scene::structureUnlock()
{
    QMutexLocker locker(&m_StructureLockMutex);
    if (m_StructureLockCount-- == 1) {
        m_StructureLocked = false;
        bool locked = false;
        qel::main::EventManager::getInstance()->fireEvent(sceneevents::SCENE_STRUCTURE_UNLOCKED, &locked, this);
    }
}

bool Scene::isTransformLocked() const
{
    QMutexLocker locker(&m_TransformLockMutex);
    return m_TransformLocked;
}

bool Scene::isStructureLocked() const
{
    QMutexLocker locker(&m_StructureLockMutex);
    return m_StructureLocked;
}

int Scene::getTransformLockCount() const
{
    QMutexLocker locker(&m_TransformLockMutex);
    return m_TransformLockCount;
}

int Scene::getStructureLockCount() const
{
    QMutexLocker locker(&m_StructureLockMutex);
    return m_StructureLockCount;
}

} // namespace scene
} // namespace qel
