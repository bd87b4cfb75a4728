#pragma once

#include "kestovar/KestovarExport.h"
#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace collision {
class OctreeBase;
}
namespace scene {
namespace collision {

/// Shows a sphere octree of a model for inspection: its nodes down to a chosen depth, or
/// only those of that depth. The octree and the model are not owned; elements made by the
/// factory have neither, draw nothing and offer no settings panel.
class KESTOVAR_EXPORT SceneOctreeBase : public qel::scene::SceneElement
{
public:
    SceneOctreeBase(const qel::collision::OctreeBase *octree, qel::scene::SceneElement *model, const QString &name);
    ~SceneOctreeBase() override;

    /// Stores the depth; one deeper than the octree is logged and kept.
    void setShowUntilDepth(unsigned int depth);
    int getShowUntilDepth() const { return m_ShowUntilDepth; }
    void setShowOnlyLevel(bool only);
    bool isShowOnlyLevel() const { return m_ShowOnlyLevel; }
    const qel::collision::OctreeBase *getOctree() const { return mp_Octree; }

protected:
    /// The settings panel needs an octree; without one there is none.
    QWidget *createCustomGUI() override;

    const qel::collision::OctreeBase *mp_Octree;
    qel::scene::SceneElement *mp_Model;
    int m_ShowUntilDepth = 1;
    bool m_ShowOnlyLevel = true;
};

/// The box-octree kind: no such octree exists here, so it draws nothing.
class KESTOVAR_EXPORT SceneOctree : public SceneOctreeBase
{
public:
    static const QString TypeName; ///< "CollisionOctree"
    using SceneOctreeBase::SceneOctreeBase;
    ~SceneOctree() override;
    static qel::scene::SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

protected:
    void drawGL() override {}
    void initializeGL() override {}
};

/// Draws the node spheres of a vertex or triangle sphere octree as wire spheres.
class KESTOVAR_EXPORT SceneOctreeSphere : public SceneOctreeBase
{
public:
    static const QString TypeName; ///< "CollisionSphereOctree"
    using SceneOctreeBase::SceneOctreeBase;
    ~SceneOctreeSphere() override;
    static qel::scene::SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

protected:
    void drawGL() override;
    void initializeGL() override {}
};

} // namespace collision
} // namespace scene
} // namespace qel
