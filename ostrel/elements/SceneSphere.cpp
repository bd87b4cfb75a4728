/*
 * Implements a sphere that stores no radius: getRadius measures the distance from the centre to
 * the drag handle each time, so dragging the handle resizes the sphere. Sphere and handle point at
 * each other, which is why construction, destruction and moves treat them as a pair. Face queries
 * first discard meshes by a cheap distance test, then compare single corners in scene coordinates.
 */
#include "ostrel/elements/SceneSphere.h"

#include "kernel/math/Flush.h"
#include "ostrel/mesh/CFaceO.h"
#include "ostrel/mesh/CVertexO.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/render/WireSphere.h"

#include <QObject>

#include <GL/gl.h>

#include <cmath>

namespace qel {
namespace scene {

using qel::math::flushed;

const QString SceneSphere::TypeName = QStringLiteral("Sphere");
const QString SceneSphere::Dragger::TypeName = QStringLiteral("SceneSphere::Dragger");

namespace {
const SceneElementFactory::Register registration(SceneSphere::TypeName, &SceneSphere::createElement);

/// Four-component distance with each difference below Epsilon counted as 0.
double distance(const SceneElement::Vector4 &a, const SceneElement::Vector4 &b)
{
    // For two points with fourth component 1 that component cancels, leaving the ordinary distance
    // in space.
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double d = flushed(a[i] - b[i]);
        sum += d * d;
    }
    return std::sqrt(sum);
}

} // namespace

SceneSphere::Dragger::Dragger(SceneSphere *owner)
    : SceneDragHandle(QObject::tr("SphereDragger"), owner, Matrix::translation(50.0, 0.0, 0.0)), mp_Owner(owner)
{
}

SceneSphere::Dragger::~Dragger() = default;

SceneSphere::SceneSphere() : SceneElement(QObject::tr("Sphere"))
{
    // A tool of the moment: fixed in the tree, never saved.
    m_ViewOrientationEnabled = false;
    m_Reparentable = false;
    m_Manipulator = true;
    m_Dragger = new Dragger(this);
    // The handle is also listed as a child, so that it takes part in the tree like other elements.
    m_Childs.push_back(Handle(m_Dragger.get()));
}

SceneSphere::~SceneSphere()
{
    // The handle is counted and may outlive the sphere in someone else's hands, so both of its
    // links back are cleared first.
    if (m_Dragger) {
        m_Dragger->mp_Owner = nullptr;
        m_Dragger->detachFromOwner();
    }
    m_Dragger.release();
}

SceneElement *SceneSphere::createElement()
{
    return new SceneSphere();
}

SceneElement::Vector4 SceneSphere::getCenter() const
{
    return m_Transform.getColumn(3);
}

double SceneSphere::getRadius() const
{
    if (!m_Dragger)
        return 0.0;
    return distance(getCenter(), m_Dragger->getTransformMatrix()->getColumn(3));
}

void SceneSphere::setFutureTransform(const Matrix &delta)
{
    SceneElement::setFutureTransform(delta);
    // The handle gets the same change, because the radius is the distance between the two
    // positions: moving only the centre from x = 0 to 10, with the handle at 50, would shrink the
    // radius from 50 to 40.
    if (m_Dragger)
        *m_Dragger += delta;
}

void SceneSphere::drawGL()
{
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(0.0f, 0.9f, 0.0f);
    drawWireSphere(getRadius(), 20, 20);
}

bool SceneSphere::mayReach(const SceneElement *element) const
{
    // With radius 50 and a bounding diameter of 40, an element 100 away gives 10 and is ruled out;
    // one 90 away gives 0 and stays in.
    return distance(element->getTransformMatrix()->getColumn(3), getCenter()) - getRadius() -
               element->getBoundingSphereDiameter() <= 0.0;
}

FaceMap SceneSphere::getFacesInside() const
{
    // Climbs to the root, so meshes anywhere in the tree are found, not just those below the
    // sphere.
    const SceneElement *top = this;
    while (top->getParentSceneElement())
        top = top->getParentSceneElement().get();
    const Vector4 center = getCenter();
    const double radius = getRadius();
    HandleList candidates;
    for (const Handle &element : top->findAllChildsOfType(QStringLiteral("SceneVCGModel"), true))
        if (mayReach(element.get()))
            candidates.push_back(element);
    return collectFaces(candidates, [&center, radius](const Vector4 &world) { return distance(world, center) <= radius; });
}

// The face must belong to the model, whose complete matrix places the corners in the scene. One
// corner within the radius is enough; a face that crosses the sphere with all corners outside does
// not count.
bool SceneSphere::isInside(const SceneElement *model, const CFaceO *face) const
{
    if (!model || !face || !mayReach(model))
        return false;
    const Vector4 center = getCenter();
    const double radius = getRadius();
    const Matrix complete = model->getCompleteTransformMatrix();
    for (int corner = 0; corner < 3; ++corner) {
        const CVertexO *vertex = face->cV(corner);
        if (!vertex)
            continue;
        const auto &p = vertex->cP();
        const Vector4 world = complete * Vector4(double(p[0]), double(p[1]), double(p[2]), 1.0);
        if (distance(world, center) <= radius)
            return true;
    }
    return false;
}

} // namespace scene
} // namespace qel
