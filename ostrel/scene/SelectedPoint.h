#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/math/Vector.h"
#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/VyrObserver.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/mesh/MeshPoint3.h"

#include <QString>
#include <cstddef>
#include <limits>
#include <memory>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace main {
class Event;
}
namespace scene {

class Scene;
class SceneElement;

/// A landmark picked on an element. It keeps its position in the element's own
/// coordinates and follows the element when it moves; observers get the address of the
/// scene position after every change and null when the element dies.
class OSTREL_EXPORT SelectedPoint : public qel::util::VyrObservedClass
{
public:
    /// Face index of a point that lies on no particular face.
    static constexpr size_t NoFace = std::numeric_limits<size_t>::max();

    /// Recomputes its point whenever the element reports a change.
    class SceneElementObserver : public qel::util::VyrObserver
    {
    public:
        explicit SceneElementObserver(SelectedPoint *point) : mp_Point(point) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        SelectedPoint *mp_Point;
    };

    /// A point picked at `picked` (scene coordinates) on the element. Throws when the
    /// element's complete transform is singular.
    SelectedPoint(SceneElement *element, const Point3f &picked, size_t faceIndex = NoFace);
    ~SelectedPoint() override;

    const SceneElement *getElement() const { return mp_Element; }
    bool isElementDeleted() const { return m_ElementDeleted; }
    /// The point in the element's own coordinates (w = 1).
    const qel::math::Vector<double, 4> &getOriginalPoint() const { return m_LocalPoint; }
    /// The point in scene coordinates divided by the element's scaling factor (w = 0).
    const qel::math::Vector<double, 4> &getTransformedPoint() const { return m_TransformedPoint; }
    Point3d getPoint() const;
    size_t getAssociatedFaceIndex() const { return m_FaceIndex; }
    /// The element name a loaded point waits for; empty once bound.
    const QString &getReferenceName() const { return m_ReferenceName; }
    /// The name of the point's element: the living element's current name, the name the
    /// element had when it died, or the name a loaded point waits for.
    QString getElementName() const;

    bool isHidden() const { return m_Hidden; }
    void setHidden(bool hidden) { m_Hidden = hidden; }
    bool isSelected() const { return m_Selected; }
    void setSelected(bool selected) { m_Selected = selected; }

    static void saveTo(const SelectedPoint *point, QXmlStreamWriter *writer, const bool &cancel);
    /// A new point from the `point` start tag the reader stands on, or null; the caller
    /// owns it.
    static SelectedPoint *loadFrom(QXmlStreamReader *reader, Scene *scene);

private:
    SelectedPoint(const QString &referenceName, const Point3f &localPoint, Scene *scene);

    void initFunction(SceneElement *element);
    void elementDeleted(const qel::main::Event *event);
    void recompute();
    void attachTo(SceneElement *element);
    void detachFromElement();

    SceneElement *mp_Element = nullptr;
    bool m_ElementDeleted = true;
    qel::math::Vector<double, 4> m_TransformedPoint;
    qel::math::Vector<double, 4> m_LocalPoint;
    SceneElementObserver *mp_Observer = nullptr;
    QString m_ReferenceName;
    /// The element's name at its death; the dead element itself is never touched again.
    QString m_DeletedElementName;
    bool m_Selected = false;
    bool m_Hidden = false;
    size_t m_FaceIndex = NoFace;
    /// Lets a pending binding in the scene notice that the point is gone.
    std::shared_ptr<bool> m_AliveToken = std::make_shared<bool>(true);
};

} // namespace scene
} // namespace qel
