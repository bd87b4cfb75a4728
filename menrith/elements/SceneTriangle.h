#pragma once

#include "kernel/main/events/Event.h"
#include "menrith/MenrithExport.h"
#include "kestovar/CollisionMaps.h"
#include "ostrel/scene/SceneElement.h"

#include "ostrel/scene/ListenerLink.h"

#include <map>
#include <memory>

namespace qel {
namespace scene {
namespace trajectory {

/// One triangle of a triangle path (points 1 and 2 the joint axis, point 3 the apex), rigidly
/// attached to its bound element (the path's parent: a model or a trajectory group), which
/// moves with it. Remembers the poses of the mesh models that belong to it and shows
/// whether it keeps the path's joint limits against the reference (the path's first child).
/// Changed where the scene is changed (GUI thread or a command thread holding the scene
/// locks).
class MENRITH_EXPORT SceneTriangle : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneTriangle"
    using Points = qel::math::Matrix<double, 4, 3>;
    /// Ordered by the elements' creation serials.
    using ElementMatrices = qel::collision::ElementMatrixMap;

    explicit SceneTriangle(const QString &name = QString());
    ~SceneTriangle() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    /// Places the triangle on three points in scene coordinates (h = 1): its frame's origin
    /// is the centroid, its z axis the normal (collinear points keep the scene's axes).
    void setPoints(const Vector4 &p1, const Vector4 &p2, const Vector4 &p3);
    /// The points in scene coordinates (transform × origin × local points), one per column.
    Points getTransformedPoints() const;
    /// The points in the user's measured units.
    void getMeasuredPoints(Vector4 &p1, Vector4 &p2, Vector4 &p3) const;
    void checkConstraints();
    bool isValid() const { return m_Valid; }
    ElementMatrices &getElementMatrices() { return m_ElementMatrices; }
    void setElementMatrices(const ElementMatrices &matrices);
    const Matrix *getAssignedTransform() const { return mp_AssignedTransform.get(); }
    void rescale(double factor);
    /// The element owning the path (the parent's parent), or an empty handle.
    Handle getBoundElement() const;

    void setTransformMatrix(const Matrix &transform) override;
    void transformStart(bool createMemento) override;
    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    /// Refuses (qel::Exception) point coordinates, diameters and matrix values that are not
    /// finite numbers; nothing of a refused block is kept.
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override;
    void initializeGL() override { checkConstraints(); }
    void setChanged(CHANGECAUSE cause) override;
    void transformFinished(SceneElement *initiator) override;
    void setFutureTransform(const Matrix &delta) override;

private:
    void transformStarting(qel::main::Event *event);
    void elementAdded(qel::main::Event *event);
    void elementRemoved(qel::main::Event *event);
    void elementFocused(qel::main::Event *event);
    void readPoints(QXmlStreamReader *reader);
    void readAssignedTransform(QXmlStreamReader *reader);
    void readElementMatrices(QXmlStreamReader *reader, Scene *scene);

    Points m_LocalPoints;
    bool m_Valid = true;
    ElementMatrices m_ElementMatrices;
    std::unique_ptr<Matrix> mp_AssignedTransform;
    /// Lets pending scene hooks find out that the triangle is gone.
    std::shared_ptr<SceneTriangle *> mp_Self;
    /// The scene events of every thread that change m_ElementMatrices come through here.
    qel::scene::ListenerLink<SceneTriangle> m_Listening{this};
};

} // namespace trajectory
} // namespace scene
} // namespace qel
