#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/math/Plane.h"
#include "kernel/util/VyrObserver.h"
#include "ostrel/scene/SceneElement.h"

#include <QColor>

#include <atomic>
#include <memory>

namespace qel {
namespace main {
class Event;
}
namespace scene {
namespace diagram {

/// The scene's reference plane, against which dip and dip direction are measured. It
/// hangs below its reference element (a model or a trajectory group), keeps its pose
/// relative to it when that moves, draws a grid, its normal and direction and, when
/// asked, the normals of the fitting planes and current collision groups with their
/// projections. Every transform change fires "SCENE_REFERENCEPLANE_TRANSFORMED".
///
/// In its own frame the plane is z = 0 with normal +z and direction +x. Observers and the
/// event handler run on the thread that changes the element or fires the event.
class QUARROW_EXPORT SceneReferencePlane : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneReferencePlane"

    class TransformUpdater : public qel::util::VyrObserver
    {
    public:
        explicit TransformUpdater(SceneReferencePlane *plane) : mp_Plane(plane) {}
        void update(qel::util::VyrObservedClass *subject, void *cause) override;

    private:
        SceneReferencePlane *mp_Plane;
    };

    class InternalTransformUpdater : public qel::util::VyrObserver
    {
    public:
        explicit InternalTransformUpdater(SceneReferencePlane *plane) : mp_Plane(plane) {}
        void update(qel::util::VyrObservedClass *subject, void *cause) override;

    private:
        SceneReferencePlane *mp_Plane;
    };

    SceneReferencePlane(SceneElement *reference, const QString &name);
    ~SceneReferencePlane() override;
    static SceneElement *createElement();

    QString getTypeName() const override { return TypeName; }
    /// Binds the reference element and follows it.
    void initFunction(SceneElement *element);
    SceneElement *getReferenceElement() const { return mp_Reference.get(); }

    qel::math::Plane<double> getPlane() const;
    Vector4 getPlaneBase() const;
    Vector4 getPlaneNormal() const;
    Vector4 getDirection() const;
    QColor getPlaneColor() const { return m_PlaneColor; }
    void setPlaneBase(const Vector4 &base);
    /// Turns the plane so that its normal points along n; false (nothing changed) for a
    /// zero or non-finite n.
    bool setPlaneNormal(const Vector4 &n);
    void setPlaneColor(const QColor &color);

    bool isShowGrid() const { return m_ShowGrid; }
    bool isShowNormalAndDirection() const { return m_ShowNormalAndDirection; }
    bool isShowNormals() const { return m_ShowNormals; }
    bool isShowProjectedNormals() const { return m_ShowProjectedNormals; }
    bool isShowBackProjectedNormals() const { return m_ShowBackProjectedNormals; }
    bool isShowFromCollisiongroups() const { return m_ShowFromCollisiongroups; }
    bool isAutoGroupCollisiongroupsByColor() const { return m_AutoGroupByColor; }
    void setShowGrid(bool on);
    void setShowNormalAndDirection(bool on);
    void setShowNormals(bool on);
    void setShowProjectedNormals(bool on);
    void setShowBackProjectedNormals(bool on);
    void setShowFromCollisiongroups(bool on);
    void setAutoGroupCollisiongroupsByColor(bool on);

    quint64 getCollisionTimeT() const { return m_CollisionTimeT; }
    void collisionTimeTChanged(const qel::main::Event *event);
    /// Keeps the pose relative to the reference element after it moved.
    void updatePosition();

    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    /// The plane listens to the collision steps, announced on the passes' thread: its
    /// listeners go at once, the plane itself once no such call runs any more (on the
    /// application thread, which never waits for a pass, a little later).
    void lastReferenceDropped() const override;
    void drawGL() override;
    void initializeGL() override {}
    QWidget *createCustomGUI() override;
    QString getCustomTitle() override;

private:
    bool setFlag(bool &flag, bool on);
    void bind(SceneElement *element);
    void drawNormalSet(const Vector4 &tip, const Vector4 &n, const Vector4 &r, const QColor &first,
                       const QColor &second);
    void drawNormalsOf(SceneElement *root, const Vector4 &reference);

    qel::util::VyrPointer<SceneElement> mp_Reference;
    QColor m_PlaneColor{230, 0, 230, 255};
    bool m_ShowNormalAndDirection = true;
    bool m_ShowGrid = true;
    bool m_ShowNormals = false;
    bool m_ShowProjectedNormals = false;
    bool m_ShowBackProjectedNormals = false;
    bool m_ShowFromCollisiongroups = true;
    bool m_AutoGroupByColor = false;
    TransformUpdater *mp_Follower;
    InternalTransformUpdater *mp_Announcer;
    /// Set by the step announcements on the thread of the pass, read by the drawing.
    std::atomic<quint64> m_CollisionTimeT{0};
    /// Points at the plane while it lives: deferred bindings by name check it.
    std::shared_ptr<SceneReferencePlane *> mp_Self;
};

} // namespace diagram
} // namespace scene
} // namespace qel
