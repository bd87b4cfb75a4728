#pragma once

#include "kestovar/KestovarExport.h"
#include "ostrel/scene/SceneElement.h"

#include <QMutex>

#include <cstdint>

namespace qel {
namespace main {
class Event;
}
namespace collision {
class CollisionGroups;
class Handler;
} // namespace collision
namespace scene {
namespace collision {

/// Paints a model's collision groups of the current time step onto the model's surface:
/// one colour per group, the step's overlay colour, a trail of earlier steps in gradient
/// colours, or the distance field; the borders of highlighted groups in red.
///
/// An internal child of the model made by the collision controller (not focusable, not
/// transformable, not saved); it draws in the model's complete transform. The groups and
/// the model are not owned and may be null (the factory makes such an element, which
/// draws nothing). The triangles are compiled into a display list of the views' shared
/// group and rebuilt after any of the collision events it follows. Drawing never waits
/// for the groups: while a pass or a deletion holds them the last compiled list is drawn.
class KESTOVAR_EXPORT SceneCollision : public qel::scene::SceneElement
{
public:
    static const QString TypeName; ///< "Collision"
    static constexpr std::uint64_t NoTimeStep = ~std::uint64_t(0);

    SceneCollision(qel::collision::CollisionGroups *groups, qel::scene::SceneElement *model, const QString &name);
    ~SceneCollision() override;

    static qel::scene::SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    qel::collision::CollisionGroups *getCollisionGroups() const { return mp_Groups; }
    std::uint64_t getTimeStep() const { return m_TimeStep; }
    bool needsRebuild() const;

protected:
    /// The element listens to the collision events a pass fires on its own thread: its
    /// listeners go at once, the element once no such call runs any more.
    void lastReferenceDropped() const override;
    void drawGL() override;
    void initializeGL() override;

private:
    void timeTChanged(qel::main::Event *event);
    void groupsChanged(qel::main::Event *event);
    void appearanceChanged(qel::main::Event *event);
    void invalidate();
    /// The triangles of the current mode; false when the controller is deleting steps.
    bool drawGroups(const void *groups, double alpha);

    qel::collision::CollisionGroups *mp_Groups;
    qel::scene::SceneElement *mp_Model;
    std::uint64_t m_TimeStep = NoTimeStep;
    qel::collision::Handler *mp_Controller;
    unsigned int m_DisplayList = ~0u;
    bool m_Rebuild = true;
    /// The display list holds a finished step's triangles (drawn while the groups are busy).
    bool m_ListCompiled = false;
    mutable QMutex m_Mutex;
};

} // namespace collision
} // namespace scene
} // namespace qel
