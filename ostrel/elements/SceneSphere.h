#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/elements/MeshFaceSearch.h"
#include "ostrel/elements/SceneDragHandle.h"
#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {

class CFaceO;

/// A sphere that selects the mesh faces reaching into it. Its centre is its translation;
/// its radius is set by a handle, a child element whose position lies on the surface.
/// Not saved with projects.
class OSTREL_EXPORT SceneSphere : public SceneElement
{
public:
    static const QString TypeName; ///< "Sphere"

    /// The handle that sets the radius.
    class Dragger : public SceneDragHandle
    {
    public:
        static const QString TypeName; ///< "SceneSphere::Dragger"
        explicit Dragger(SceneSphere *owner);
        ~Dragger() override;
        QString getTypeName() const override { return TypeName; }
        SceneSphere *getOwner() const { return mp_Owner; }

    private:
        friend class SceneSphere;
        SceneSphere *mp_Owner;
    };

    SceneSphere();
    ~SceneSphere() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    Vector4 getCenter() const;
    double getRadius() const;
    const qel::util::VyrPointer<Dragger> &getDragger() const { return m_Dragger; }

    /// For every mesh element of the scene tree, the faces with a corner inside.
    FaceMap getFacesInside() const;
    /// Whether a corner of the face of the mesh element lies inside.
    bool isInside(const SceneElement *model, const CFaceO *face) const;

protected:
    void drawGL() override;
    void initializeGL() override {}
    void setFutureTransform(const Matrix &delta) override;

private:
    /// False when the element's bounding sphere cannot reach the sphere.
    bool mayReach(const SceneElement *element) const;

    qel::util::VyrPointer<Dragger> m_Dragger;
};

} // namespace scene
} // namespace qel
