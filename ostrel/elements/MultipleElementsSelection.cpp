/*
 * Stands in for a group of transformable elements, with a common box, a sphere radius and a
 * position at the centre of that box. addChild and removeChild keep the common box and then call
 * update(), which derives the rest from it and from the member boxes. A step through operator+=
 * goes to the node first and then to each member about the node's position, while transformStart
 * and transformFinish announce the move with events that carry this node.
 */
#include "ostrel/elements/MultipleElementsSelection.h"

#include "kernel/main/events/EventManager.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/render/WireSphere.h"

#include <GL/gl.h>
#include <algorithm>

namespace qel {
namespace scene {

namespace sceneevents = qel::events::scene;

// Must stay above m_Registered: statics of one source file are initialised from top to bottom, and
// the registration reads this name.
const QString MultipleElementsSelection::TypeName = QStringLiteral("MultipleElementsSelection");
const bool MultipleElementsSelection::m_Registered =
    SceneElementFactory::getInstance()->registerElement(MultipleElementsSelection::TypeName,
                                                        &MultipleElementsSelection::createElement);

namespace {

// The element's scaled box placed in the scene by its transform and origin.
SceneElement::Box worldBox(const SceneElement *element)
{
    return element->getBoundingBox(true).transformed(element->transformMatrix() * *element->getOrigin());
}

} // namespace

MultipleElementsSelection::MultipleElementsSelection() : SceneElement(TypeName)
{
    m_HasBoundingBox = false;
    m_ViewOrientationEnabled = true;
    m_IsAParentNode = false;
    m_Focusable = true;
    m_DrawChilds = false;
    m_Transformable = true;
    m_Reparentable = false;
    m_ChildEvents = false;
    m_Internal = true;
}

MultipleElementsSelection::~MultipleElementsSelection() = default;

SceneElement *MultipleElementsSelection::createElement()
{
    return new MultipleElementsSelection();
}

void MultipleElementsSelection::addChild(SceneElement *child, bool setParent)
{
    if (!child || !child->isTransformable())
        return;
    SceneElement::addChild(child, setParent);
    m_SelectionBox.unite(worldBox(child));
    update();
}

void MultipleElementsSelection::removeChild(SceneElement *child)
{
    SceneElement::removeChild(child);
    // A union cannot be shrunk by taking one box out, so it is built again from the members that
    // remain.
    m_SelectionBox = Box();
    for (const Handle &remaining : m_Childs)
        m_SelectionBox.unite(worldBox(remaining.get()));
    update();
}

// The radius is the largest distance from the common centre to a corner of a member's own box,
// which can be less than half the diagonal of the common box.
void MultipleElementsSelection::update()
{
    const Vector4 centre = m_SelectionBox.getCenter();
    m_SphereRadius = 0.0;
    for (const Handle &child : m_Childs) {
        const Box box = worldBox(child.get());
        for (int i = 0; i < 8; ++i)
            m_SphereRadius = std::max(m_SphereRadius, (centre - box.getCorner(i)).length());
    }
    // The box is centred on the local origin because the translation set below already carries the
    // centre; using the scene centre here would count it twice.
    m_BoundingBox = Box(Vector4(0.0, 0.0, 0.0, 1.0), m_SelectionBox.getSize(), true);
    // Written directly: the node follows its selection without a step of its own.
    m_Transform.setIdentity();
    m_Transform.setTranslation(centre[0], centre[1], centre[2]);
    m_BoundingSphereDiameter = m_BoundingBox.getSize().length();
}

SceneElement &MultipleElementsSelection::operator+=(const Matrix &delta)
{
    SceneElement::operator+=(delta);
    // Elements 12 to 14 of a matrix hold its translation. With the node at (10, 0, 0) and a
    // quarter turn about z as delta, a member at (12, 0, 0) becomes (2, 0, 0) relative to the
    // node, turns to (0, 2, 0) and ends at (10, 2, 0). A pure shift comes through unchanged.
    Matrix toCentre;
    toCentre.setIdentity();
    toCentre.setTranslation(m_Transform[12], m_Transform[13], m_Transform[14]);
    // The same delta for every member, turning about the node's position instead of the
    // member's own. Members move even when a listener vetoed the node's own step.
    const Matrix aboutCentre = toCentre * delta * toCentre.getInverse();
    // The loop runs over a copy, so it stays valid if the child list changes while a member is
    // being moved.
    const HandleList members = m_Childs;
    for (const Handle &member : members)
        member->setTransformMatrix(aboutCentre * member->transformMatrix());
    return *this;
}

void MultipleElementsSelection::transformStart(bool createMemento)
{
    SceneElement::transformStart(createMemento);
    fire(sceneevents::SCENE_ELEMENT_MULTIPLE_TRANSFORM_START, this, this);
}

void MultipleElementsSelection::transformFinish(SceneElement *initiator)
{
    SceneElement::transformFinish(initiator);
    fire(sceneevents::SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH, initiator, this);
}

void MultipleElementsSelection::drawGL()
{
    // A single member gets no sphere.
    if (m_Childs.size() < 2)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColor4d(0.0, 1.0, 0.7, 1.0);
    // Drawn about the local origin, which update() has put at the centre of the common box.
    drawWireSphere(m_SphereRadius, 16, 8);
    glPopAttrib();
}

} // namespace scene
} // namespace qel
