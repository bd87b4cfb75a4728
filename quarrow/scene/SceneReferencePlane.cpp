/*
 * Holds the pose of a measuring plane in the element's transform matrix: column 3 is the base, the
 * turned z and x axes are the normal and the direction. One observer sits on the reference element
 * and carries the plane along when that moves; another sits on the plane itself and turns its
 * transform changes into an application event. Collision steps arrive through an event handler
 * that may run on another thread. Saving stores the reference element by name, and loading binds
 * it at once or when the scene reports that name. Both observers and the event registration must
 * be gone before the plane is.
 */
#include "quarrow/scene/SceneReferencePlane.h"

#include "kernel/util/io/XmlExactText.h"
#include "kernel/main/events/DeleteWhenUncalled.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/math/Flush.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/CollisionEvents.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "quarrow/DiagramEvents.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace qel {
namespace scene {
namespace diagram {

const QString SceneReferencePlane::TypeName = QStringLiteral("SceneReferencePlane");

namespace {
// Objects in one source file are initialised from top to bottom, so TypeName has to stay defined
// above this registration, which uses it during start-up.
const SceneElementFactory::Register registration(SceneReferencePlane::TypeName, &SceneReferencePlane::createElement);

using Vector4 = SceneElement::Vector4;
using Matrix = SceneElement::Matrix;

// The axes passed in have w = 0, so the translation of the matrix drops out; normalizing then
// removes any scale.
Vector4 unitDirection(const Matrix &m, const Vector4 &axis)
{
    Vector4 v = m * axis;
    v.normalize();
    return v;
}

// A missing or unreadable attribute gives 0. A flag left out of the file therefore reads as off,
// and a colour component left out reads as 0, which is a valid value.
int component(const QXmlStreamAttributes &a, const char *name)
{
    return a.value(QLatin1String(name)).toInt();
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

// Other causes, such as PROPERTY, are ignored. The cause is a number carried in the pointer
// argument, hence the cast.
void SceneReferencePlane::TransformUpdater::update(qel::util::VyrObservedClass *, void *cause)
{
    if (reinterpret_cast<quintptr>(cause) == SceneElement::TRANSFORM)
        mp_Plane->updatePosition();
}

void SceneReferencePlane::InternalTransformUpdater::update(qel::util::VyrObservedClass *, void *cause)
{
    if (reinterpret_cast<quintptr>(cause) == SceneElement::TRANSFORM)
        qel::main::EventManager::getInstance()->fireEvent(qel::events::diagram::SCENE_REFERENCEPLANE_TRANSFORMED,
                                                         nullptr, mp_Plane);
}

SceneReferencePlane::SceneReferencePlane(SceneElement *reference, const QString &name)
    : SceneElement(name),
      mp_Follower(new TransformUpdater(this)),
      mp_Announcer(new InternalTransformUpdater(this)),
      mp_Self(std::make_shared<SceneReferencePlane *>(this))
{
    m_Focusable = true;
    m_Transformable = true;
    m_Serializable = true;
    m_HasScalingFactor = true;
    m_Internal = false;
    m_Reparentable = false;
    m_HasBoundingBox = false;
    m_Intersectable = false;
    m_ViewOrientationEnabled = false;
    m_HasCustomGUI = true;
    // m_ShowFromCollisiongroups starts as true, so the plane starts out listening;
    // setShowFromCollisiongroups keeps the registration and the flag together afterwards.
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::collision::COLLISION_TIMET_CHANGED, this,
                                                                 &SceneReferencePlane::collisionTimeTChanged);
    attachObserver(mp_Announcer);
    if (reference)
        bind(reference);
}

SceneReferencePlane::~SceneReferencePlane()
{
    // A binding by name that runs after this finds its weak pointer empty and leaves the plane
    // alone.
    mp_Self.reset();
    // The reference element can outlive the plane, so the follower is detached before it is
    // deleted; otherwise the next move would call a deleted observer.
    if (mp_Reference)
        mp_Reference->detachObserver(mp_Follower);
    delete mp_Follower;
    detachObserver(mp_Announcer);
    delete mp_Announcer;
    // Deleted without its last handle (never through one): the calls elsewhere end first.
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->unregisterAllEventFunctionsOf(this);
    if (!qel::util::WorkerDelegate::isApplicationThread())
        events->awaitCallsElsewhere(this);
    mp_Reference = nullptr;
}

void SceneReferencePlane::lastReferenceDropped() const
{
    // Unregistering first keeps new calls from starting. Leave does not wait for calls already
    // running, so the deletion is handed to deleteWhenUncalled rather than done here.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(
        this, qel::main::EventManager::CallsElsewhere::Leave);
    // A handle taken again meanwhile keeps the plane: its own release comes back here.
    qel::main::deleteWhenUncalled(
        this, [this] { return getRefCount() == 0; }, [this] { delete this; });
}

SceneElement *SceneReferencePlane::createElement()
{
    return new SceneReferencePlane(nullptr, QString());
}

// Moves the follower from the old element to the new one; null just unbinds. The pose is not
// touched: only later moves of the new element carry the plane.
void SceneReferencePlane::bind(SceneElement *element)
{
    // Binding the same element again must not attach the follower a second time, or one move could
    // be applied twice.
    if (mp_Reference.get() == element)
        return;
    if (mp_Reference)
        mp_Reference->detachObserver(mp_Follower);
    mp_Reference = element;
    if (mp_Reference)
        mp_Reference->attachObserver(mp_Follower);
}

void SceneReferencePlane::initFunction(SceneElement *element)
{
    bind(element);
}

// The pose is read and written under the element's transform lock: "addreferenceplane" sets
// it on its thread while a load moves the reference model (and so the plane) on another.
Vector4 SceneReferencePlane::getPlaneNormal() const
{
    return unitDirection(transformMatrix(), Vector4(0, 0, 1, 0));
}

Vector4 SceneReferencePlane::getDirection() const
{
    return unitDirection(transformMatrix(), Vector4(1, 0, 0, 0));
}

Vector4 SceneReferencePlane::getPlaneBase() const
{
    return transformMatrix().getColumn(3);
}

qel::math::Plane<double> SceneReferencePlane::getPlane() const
{
    const Vector4 normal = getPlaneNormal();
    // The first argument is the signed distance from the origin along the normal: base (0, 0, 5)
    // with normal (0, 0, 1) gives 5.
    return qel::math::Plane<double>(getPlaneBase().dot(normal), normal);
}

void SceneReferencePlane::setPlaneBase(const Vector4 &base)
{
    {
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        // Elements 12 to 15 are the fourth column. The fourth value is copied too, so the base
        // must come with w = 1 for the matrix to stay a proper transform.
        for (int i = 0; i < 4; ++i)
            m_Transform[12 + i] = base[i];
    }
    // The lock is released before this notice, because observers that read the pose take the same
    // lock, and a std::mutex cannot be locked twice by one thread.
    setChanged(TRANSFORM);
}

// The rotation that turns +z onto n, about z x n. Exactly opposite (0, 0, -1) the axis
// vanishes: there the plane is turned half round about x, so the normal does point down.
bool SceneReferencePlane::setPlaneNormal(const Vector4 &given)
{
    double x = given[0], y = given[1], z = given[2];
    const double length = std::sqrt(x * x + y * y + z * z);
    // A single NaN or infinite component makes the length non-finite, so this one test covers all
    // three.
    if (!std::isfinite(length) || length == 0.0) {
        QEL_LOG(2000, "Diagram", "A reference plane normal must be finite and not zero");
        return false;
    }
    x /= length;
    y /= length;
    z /= length;
    double r[3][3];
    const double axisLength = std::sqrt(x * x + y * y);
    if (axisLength == 0.0) {
        const double s = z > 0 ? 1.0 : -1.0;
        // With z = -1 the diagonal is 1, -1, -1. Two signs flip, so the determinant stays +1 and
        // the result is a rotation, not a mirror image.
        const double rows[3][3] = {{1, 0, 0}, {0, s, 0}, {0, 0, s}};
        std::copy(&rows[0][0], &rows[0][0] + 9, &r[0][0]);
    } else {
        // For a unit normal, z is the cosine of the turning angle and axisLength its sine. The
        // third column of the rows below works out as (x, y, z), the wanted normal. For n = (1, 0,
        // 0): kx = 0, ky = 1, c = 0, s = 1, so +z goes to (1, 0, 0) and the direction +x goes to
        // (0, 0, -1).
        const double kx = -y / axisLength, ky = x / axisLength;
        const double c = z, s = axisLength;
        const double t = 1 - c;
        const double rows[3][3] = {{t * kx * kx + c, t * kx * ky, s * ky},
                                   {t * kx * ky, t * ky * ky + c, -s * kx},
                                   {-s * ky, s * kx, c}};
        std::copy(&rows[0][0], &rows[0][0] + 9, &r[0][0]);
    }
    {
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        // Column 3 is left alone, so the plane turns about its base. The rest is replaced, not
        // multiplied: the new direction depends on the normal alone, and an earlier turn within
        // the plane is lost.
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                m_Transform(row, col) = qel::math::flushed(r[row][col]);
            m_Transform(3, row) = 0.0;
        }
    }
    setChanged(TRANSFORM);
    return true;
}

void SceneReferencePlane::setPlaneColor(const QColor &color)
{
    if (!color.isValid())
        return;
    m_PlaneColor = color;
    setChanged(PROPERTY);
}

// Shared by the display setters: observers are notified only when the value really flips, so
// setting the same value again causes no redraw notice.
bool SceneReferencePlane::setFlag(bool &flag, bool on)
{
    if (flag == on)
        return false;
    flag = on;
    setChanged(PROPERTY);
    return true;
}

void SceneReferencePlane::setShowGrid(bool on)
{
    setFlag(m_ShowGrid, on);
}

void SceneReferencePlane::setShowNormalAndDirection(bool on)
{
    setFlag(m_ShowNormalAndDirection, on);
}

void SceneReferencePlane::setShowNormals(bool on)
{
    setFlag(m_ShowNormals, on);
}

void SceneReferencePlane::setShowProjectedNormals(bool on)
{
    setFlag(m_ShowProjectedNormals, on);
}

void SceneReferencePlane::setShowBackProjectedNormals(bool on)
{
    setFlag(m_ShowBackProjectedNormals, on);
}

void SceneReferencePlane::setAutoGroupCollisiongroupsByColor(bool on)
{
    setFlag(m_AutoGroupByColor, on);
}

void SceneReferencePlane::setShowFromCollisiongroups(bool on)
{
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    const auto id = qel::events::collision::COLLISION_TIMET_CHANGED;
    // The registration is adjusted even when the flag already has the wanted value. The
    // isRegisteredFor test below keeps a repeated "on" from adding a second handler.
    if (!on)
        events->unregisterEventFunction(id, this);
    else if (!events->isRegisteredFor(id, this))
        events->registerEventFunction(id, this, &SceneReferencePlane::collisionTimeTChanged);
    setFlag(m_ShowFromCollisiongroups, on);
}

void SceneReferencePlane::collisionTimeTChanged(const qel::main::Event *event)
{
    if (!event->getData())
        return;
    // The step is copied during the call, so nothing here relies on the event's data afterwards.
    // The member is atomic because the drawing may read it on another thread.
    m_CollisionTimeT = *static_cast<const quint64 *>(event->getData());
    setChanged(PROPERTY);
}

// M' = T * P^-1 * M: the plane keeps its pose relative to the element that moved. A
// singular matrix (never a rigid move) leaves the pose as it was.
void SceneReferencePlane::updatePosition()
{
    if (!mp_Reference)
        return;
    try {
        // If the reference goes from x = 2 to x = 5, the inverse takes 2 away and the new matrix
        // adds 5, so a plane at x = 3 ends at x = 6. This relies on the past matrix being the pose
        // just before this move, and on one call per move: a second call would add 3 again.
        const Matrix inversePast = mp_Reference->pastTransformMatrix().getInverse();
        const Matrix reference = mp_Reference->transformMatrix();
        // The reference's matrices are copied before this lock is taken. From here the plane's own
        // pose is read, multiplied and written back in one piece, so a setter on another thread
        // cannot slip in between.
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        const Matrix moved = reference * inversePast * m_Transform;
        m_PastTransform = m_Transform;
        for (int i = 0; i < 16; ++i)
            m_Transform[i] = qel::math::flushed(moved[i]);
    } catch (const qel::Exception &e) {
        QEL_LOG(2000, "Diagram", "The reference plane keeps its pose: %s", qPrintable(e.getMessage()));
        // Returning here skips the change notice, so no transform event is fired for a pose that
        // did not change.
        return;
    }
    setChanged(TRANSFORM);
}

QString SceneReferencePlane::getCustomTitle()
{
    return QCoreApplication::translate("SceneReferencePlane", "%1 [Reference Plane]").arg(getName());
}

void SceneReferencePlane::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    writer->writeEmptyElement(QStringLiteral("planeColor"));
    // Alpha is not written; loadFrom always sets it to 255.
    writer->writeAttribute(QStringLiteral("r"), QString::number(m_PlaneColor.red()));
    writer->writeAttribute(QStringLiteral("g"), QString::number(m_PlaneColor.green()));
    writer->writeAttribute(QStringLiteral("b"), QString::number(m_PlaneColor.blue()));
    // An unbound plane writes an empty name, which binds nothing when read.
    writer->writeEmptyElement(QStringLiteral("reference"));
    // Written in the exact form that loadFrom reads with readExactAttribute. The two must stay a
    // pair, since the name is the only link to the reference element.
    qel::io::writeExactAttribute(*writer, QStringLiteral("elementName"), mp_Reference ? mp_Reference->getName() : QString());
    writer->writeEmptyElement(QStringLiteral("visibleParts"));
    writer->writeAttribute(QStringLiteral("grid"), flag(m_ShowGrid));
    writer->writeAttribute(QStringLiteral("normalAndDirection"), flag(m_ShowNormalAndDirection));
    writer->writeAttribute(QStringLiteral("normals"), flag(m_ShowNormals));
    writer->writeAttribute(QStringLiteral("projectedNormals"), flag(m_ShowProjectedNormals));
    writer->writeAttribute(QStringLiteral("backProjectedNormals"), flag(m_ShowBackProjectedNormals));
    writer->writeAttribute(QStringLiteral("collisionGroups"), flag(m_ShowFromCollisiongroups));
    writer->writeAttribute(QStringLiteral("autoGroupCollisionGroupsByColor"), flag(m_AutoGroupByColor));
}

void SceneReferencePlane::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    // Each call handles the one XML element the reader stands on: the base class sees it first,
    // then the tag picks the part of the plane to restore.
    SceneElement::loadFrom(reader, archive, scene, abort);
    const auto tag = reader->name();
    const QXmlStreamAttributes a = reader->attributes();
    if (tag == QLatin1String("planeColor")) {
        // Components outside 0..255 are not a colour: the plane keeps its own.
        const int r = component(a, "r"), g = component(a, "g"), b = component(a, "b");
        auto valid = [](int v) { return v >= 0 && v <= 255; };
        if (valid(r) && valid(g) && valid(b))
            m_PlaneColor = QColor(r, g, b, 255);
    } else if (tag == QLatin1String("visibleParts")) {
        m_ShowGrid = component(a, "grid") != 0;
        m_ShowNormalAndDirection = component(a, "normalAndDirection") != 0;
        m_ShowNormals = component(a, "normals") != 0;
        m_ShowProjectedNormals = component(a, "projectedNormals") != 0;
        m_ShowBackProjectedNormals = component(a, "backProjectedNormals") != 0;
        m_AutoGroupByColor = component(a, "autoGroupCollisionGroupsByColor") != 0;
        // This flag goes through its setter, unlike the ones above, because the event registration
        // has to follow it.
        setShowFromCollisiongroups(component(a, "collisionGroups") != 0);
    } else if (tag == QLatin1String("reference")) {
        const QString name = qel::io::readExactAttribute(a, QStringLiteral("elementName"));
        if (name.isEmpty() || !scene)
            return;
        // The scene may run the binding long after this call, when the plane could already be
        // deleted. The weak pointer tells the two cases apart; a captured "this" could not.
        const std::weak_ptr<SceneReferencePlane *> weak = mp_Self;
        auto bindIfFits = [weak](SceneElement *element, void *) {
            const std::shared_ptr<SceneReferencePlane *> alive = weak.lock();
            // Only a model or a trajectory group can carry the plane.
            if (alive && element &&
                (element->getTypeName() == QLatin1String("SceneVCGModel") ||
                 element->getTypeName() == QLatin1String("Trajectorygroup")))
                (*alive)->initFunction(element);
        };
        // The reference may be read from the file after the plane. If the name is not in the scene
        // yet, the same function is left with the scene for later, so the type check applies on
        // both ways.
        if (const SceneElement::Handle element = scene->getSceneElement(name))
            bindIfFits(element.get(), nullptr);
        else
            scene->registerInitFunctionForElementName(name, bindIfFits, nullptr);
    }
}

} // namespace diagram
} // namespace scene
} // namespace qel
