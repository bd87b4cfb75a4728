#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <list>

namespace qel {
namespace collision {

/// The collision controller: the elements taking part in detection and one
/// CollisionGroups per model (the results map), created on first use.
class KESTOVAR_EXPORT Handler
{
public:
    static Handler *getInstance();
    /// Destroys the controller and the stores it owns.
    static void destroyInstance();

    CollisionGroupsMap *getCollisionGroups() { return &m_CollisionGroups; }
    std::list<ElementHandle> *getSceneElements() { return &m_SceneElements; }

    Handler(const Handler &) = delete;
    Handler &operator=(const Handler &) = delete;

private:
    Handler() = default;
    ~Handler();

    std::list<ElementHandle> m_SceneElements;
    CollisionGroupsMap m_CollisionGroups;
    static Handler *mp_This;
};

} // namespace collision
} // namespace qel
