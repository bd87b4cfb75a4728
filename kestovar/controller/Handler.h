#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"
#include "kernel/util/ColorGradient.h"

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
    CommentMap *getComments() { return &m_Comments; }

    // Display settings of the collision overlay (stored in the project's general entry).
    double getCollisionAlpha() const { return m_CollisionAlpha; }
    int getGradientSteps() const { return m_GradientSteps; }
    bool isShowDistanceField() const { return m_ShowDistanceField; }
    double getCollisionDistance() const { return m_CollisionDistance; }
    qel::util::ColorGradient *getGradient() { return &m_Gradient; }

    Handler(const Handler &) = delete;
    Handler &operator=(const Handler &) = delete;

private:
    Handler() = default;
    ~Handler();

    std::list<ElementHandle> m_SceneElements;
    CollisionGroupsMap m_CollisionGroups;
    CommentMap m_Comments;
    double m_CollisionAlpha = 0.3;
    int m_GradientSteps = 0;
    bool m_ShowDistanceField = false;
    double m_CollisionDistance = -1.0;
    qel::util::ColorGradient m_Gradient;
    static Handler *mp_This;
};

} // namespace collision
} // namespace qel
