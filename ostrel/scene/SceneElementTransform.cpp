/*
 * Computes and changes an element's placement, built from a transform, an origin and, for kinds
 * that have one, a scaling factor. A step made with += computes the future transform, fires a
 * synchronous starting event that can veto it, then shifts the matrices and notifies observers.
 * The translate and rotate calls turn absolute targets into such steps, while setTransformMatrix
 * skips the event. The matrices are shared under m_TransformMatricesMutex, which is released
 * before events, notifications or locking getters run, because one thread must not lock a
 * std::mutex twice.
 */
#include "ostrel/scene/SceneElement.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/math/Quaternion.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/SceneEvents.h"

#include <cmath>

namespace qel {
namespace scene {

namespace sceneevents = qel::events::scene;

namespace {

using Matrix = SceneElement::Matrix;

// The rotation of a placement, as a rotation matrix without translation.
Matrix rotationPart(const Matrix &m)
{
    return qel::math::Quaternion<double>(m).toMatrix();
}

Matrix scaling(double s)
{
    Matrix m;
    m.setIdentity();
    // The last diagonal entry stays 1, so multiplying this from the right scales the axes but
    // leaves the position column alone.
    m(0, 0) = s;
    m(1, 1) = s;
    m(2, 2) = s;
    return m;
}

// R^-1 x delta x R, R the rotation of the placement: multiplied onto the placement (or
// its origin) from the right, the world-axis delta turns the element about its own
// position. The caller's product is flushed so rotation noise does not pile up.
Matrix conjugatedDelta(const Matrix &placement, const Matrix &delta)
{
    // Example: for a placement turned 90 degrees about z, a world delta of (1, 0, 0) becomes (0,
    // -1, 0) here, and the placement's own rotation turns it back into (1, 0, 0).
    const Matrix r = rotationPart(placement);
    return r.getInverse() * delta * r;
}

} // namespace

// Reading -------------------------------------------------------------------------------

SceneElement::Matrix SceneElement::getCompleteTransformMatrix() const
{
    Matrix transform;
    Matrix origin;
    {
        // Both matrices are copied under one lock, so a move on another thread cannot pair a new
        // transform with an old origin.
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        transform = m_Transform;
        origin = m_Origin;
    }
    // Points are scaled first, then placed by the origin, then by the transform: with factor 2,
    // origin shift 1 and transform shift 10 along x, the point x = 3 goes to 6, 7 and 17.
    Matrix complete = transform * origin;
    if (m_HasScalingFactor)
        complete = complete * scaling(m_ScalingFactor.load());
    return complete;
}

SceneElement::Matrix SceneElement::getFutureCompleteTransformMatrix() const
{
    Matrix future;
    {
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        future = m_FutureTransform;
    }
    // Called after the lock has ended, because originMatrix takes the same mutex.
    return modifyToCompleteTransformMatrix(future);
}

SceneElement::Matrix SceneElement::modifyToCompleteTransformMatrix(const Matrix &t) const
{
    Matrix complete = t * originMatrix();
    if (m_HasScalingFactor)
        complete = complete * scaling(m_ScalingFactor.load());
    return complete;
}

SceneElement::Matrix SceneElement::modifyToTransformMatrix(const Matrix &c) const
{
    if (!m_HasScalingFactor)
        return c;
    // Solves c = t * origin * scaling for t, taking the factors off from the right, scaling first.
    // The factor must not be zero, or the scaling has no inverse.
    return c * scaling(m_ScalingFactor.load()).getInverse() * originMatrix().getInverse();
}

SceneElement::Matrix SceneElement::transformMatrix() const
{
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    return m_Transform;
}

SceneElement::Matrix SceneElement::pastTransformMatrix() const
{
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    return m_PastTransform;
}

SceneElement::Matrix SceneElement::originMatrix() const
{
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    return m_Origin;
}

SceneElement::Vector4 SceneElement::getCenter() const
{
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    return m_Transform.getColumn(3);
}

bool SceneElement::isFutureApart() const
{
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    for (int i = 0; i < 16; ++i)
        if (m_Transform[i] != m_FutureTransform[i])
            return true;
    return false;
}

// Moving --------------------------------------------------------------------------------

void SceneElement::setFutureTransform(const Matrix &delta)
{
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    // Starts from the current transform, not the last future one, so a vetoed step does not add to
    // the next.
    Matrix future = m_Transform;
    future *= conjugatedDelta(m_Transform, delta);
    m_FutureTransform = future;
}

void SceneElement::shiftMatrices()
{
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    // The past must be saved before the transform is overwritten.
    m_PastTransform = m_Transform;
    m_Transform = m_FutureTransform;
}

SceneElement &SceneElement::operator+=(const Matrix &delta)
{
    setFutureTransform(delta);
    bool proceed = true;
    // Listeners can read the future transform during this call and clear proceed. After a veto the
    // transform and past transform stay as they were and the future keeps the refused step, which
    // is what isFutureApart detects.
    fire(sceneevents::SCENE_ELEMENT_TRANSFORM_STARTING, &proceed, this);
    if (proceed) {
        shiftMatrices();
        setChanged(TRANSFORM);
    }
    return *this;
}

void SceneElement::setTransformMatrix(const Matrix &transform)
{
    if (!m_Transformable)
        QEL_LOG(qel::log::Warning, "Scene", "Element %s is not transformable", qPrintable(m_Name));
    {
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        m_PastTransform = m_Transform;
        m_Transform = transform;
        // Keeping the future equal to the transform makes isFutureApart report false after a
        // direct placement.
        m_FutureTransform = transform;
    }
    setChanged(TRANSFORM);
}

void SceneElement::rotate(const Vector3 &axis, double angle)
{
    Vector3 unit = axis;
    // A zero axis has no direction to normalize and is passed on as it is.
    if (unit.length() > 0.0)
        unit.normalize();
    const qel::math::Quaternion<double> wanted(unit, angle);
    Matrix current;
    {
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        current = m_Transform;
    }
    const qel::math::Quaternion<double> step = qel::math::Quaternion<double>(current).getInverse() * wanted;
    *this += step.toMatrix();
}

void SceneElement::rotate(const Vector4 &axis, double angle)
{
    rotate(axis.xyz(), angle);
}

void SceneElement::rotate(double x, double y, double z, double angle)
{
    rotate(Vector3(x, y, z), angle);
}

void SceneElement::translate(double x, double y, double z)
{
    // Only the difference is applied: from (1, 2, 0) to (4, 2, 0) the step is (3, 0, 0), along
    // world axes however the element is turned.
    const Vector4 at = getCenter();
    *this += Matrix::translation(x - at[0], y - at[1], z - at[2]);
}

void SceneElement::translate(const Vector3 &position)
{
    translate(position[0], position[1], position[2]);
}

void SceneElement::translate(const Vector4 &position)
{
    translate(position[0], position[1], position[2]);
}

// Origin --------------------------------------------------------------------------------

SceneElement &SceneElement::operator*=(const Matrix &delta)
{
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    // The delta is conjugated with the transform's rotation, not the origin's. Observers are not
    // told here; setOriginPosition relies on its following += for that.
    m_Origin *= conjugatedDelta(m_Transform, delta);
    return *this;
}

void SceneElement::setOrigin(const Matrix &origin)
{
    if (!m_OriginChangeable) {
        QEL_LOG(qel::log::Warning, "Scene", "Origin of element %s is not changeable!", qPrintable(m_Name));
        return;
    }
    {
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        m_Origin = origin;
    }
    setChanged(TRANSFORM);
}

void SceneElement::setOriginPosition(const Vector4 &position)
{
    if (!m_OriginChangeable) {
        QEL_LOG(qel::log::Warning, "Scene", "Origin of element %s is not changeable!", qPrintable(m_Name));
        return;
    }
    // The origin is shifted by d and the transform by -d, so an origin without rotation leaves the
    // drawn geometry in place. With the centre at x = 5 and the position at x = 2, the origin
    // gains 3 and the transform loses 3.
    const Vector4 d = getCenter() - position;
    if (d.dot(d) == 0.0)
        return;
    *this *= Matrix::translation(d[0], d[1], d[2]);
    *this += Matrix::translation(-d[0], -d[1], -d[2]);
}

void SceneElement::setOriginPosition(double x, double y, double z)
{
    setOriginPosition(Vector4(x, y, z, 1.0));
}

void SceneElement::resetOriginPosition()
{
    // The scaling does not affect column 3, so this is where transform and origin together put the
    // element.
    setOriginPosition(getCompleteTransformMatrix().getColumn(3));
}

void SceneElement::rotateOrigin(const Matrix &rotation, const Matrix &)
{
    {
        std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
        m_Origin = m_Origin * m_Transform * rotation * m_Transform.getInverse() * m_Origin.getInverse();
    }
    setChanged(TRANSFORM);
}

// Brackets ------------------------------------------------------------------------------

void SceneElement::transformStart(bool createMemento)
{
    // Recorded before the event, so undo returns to the placement from before listeners react.
    qel::main::Memento *memento = createMemento ? retrieveMemento(nullptr) : nullptr;
    fire(sceneevents::SCENE_ELEMENT_TRANSFORM_START, this, this);
    if (memento)
        qel::main::UndoRedoManager::getInstance()->addMemento(memento);
}

void SceneElement::transformFinish(SceneElement *initiator)
{
    if (initiator == this)
        return;
    // Children finish first and learn who started the move. For a parent called with null, the
    // child's two events carry the parent, then the parent's own FINISH carries null and its
    // FINISHED the parent.
    SceneElement *source = initiator ? initiator : this;
    const HandleList childs = getChilds();
    for (const Handle &child : childs)
        child->transformFinish(source);
    fire(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISH, initiator, this);
    transformFinished(source);
}

void SceneElement::transformFinished(SceneElement *initiator)
{
    // Not entered from transformFinish, which passes a non-null source and has already visited the
    // children; a direct call with null tells the children here.
    if (!initiator) {
        const HandleList childs = getChilds();
        for (const Handle &child : childs)
            child->transformFinished(this);
    }
    fire(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED, initiator, this);
}

} // namespace scene
} // namespace qel
