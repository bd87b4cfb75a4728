/*
 * Implements the base node of the scene tree: its name, its child list and parent handle,
 * visibility, property panel, bounding boxes and one-time initialization. Setters store the value
 * first, then inform the observers through setChanged, and several also send a global event
 * through fire. m_ChildsMutex guards both an element's child list and its own parent handle, so
 * linking a child takes the parent's lock and the child's lock one after the other, never nested.
 * Tree walks run on copies from getChilds, with no lock held while they descend. The scaled box is
 * derived from the plain one and guarded by m_TransformMatricesMutex.
 */
#include "ostrel/scene/SceneElement.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <vector>

namespace qel {
namespace scene {

namespace sceneevents = qel::events::scene;

namespace {
// Gives each element a distinct number even when several threads construct elements at once: the
// increment is atomic and returns the new value, so the first element gets 1 and 0 is not handed
// out.
quint64 nextCreationSerial()
{
    static std::atomic<quint64> last{0};
    return ++last;
}
} // namespace

SceneElement::SceneElement(const QString &name) : m_Name(name), m_CreationSerial(nextCreationSerial())
{
    m_Transform.setIdentity();
    m_FutureTransform.setIdentity();
    m_PastTransform.setIdentity();
    m_Origin.setIdentity();
}

SceneElement::~SceneElement()
{
    // The kind's own parts are gone already: listeners may only compare the sender with
    // pointers they hold.
    fire(sceneevents::SCENE_ELEMENT_BEFORE_DELETED, nullptr, this);
    // The panel is a widget, so its deletion is left to the event loop instead of happening inside
    // this destructor.
    if (mp_CustomGUI)
        mp_CustomGUI->deleteLater();
    fire(sceneevents::SCENE_ELEMENT_DELETED, nullptr, this);
    // The children may die with the list: never under the list's lock.
    HandleList childs;
    {
        std::lock_guard<std::mutex> list(m_ChildsMutex);
        childs.swap(m_Childs);
    }
    childs.clear();
    mp_Parent.release();
}

void SceneElement::fire(qel::events::EventId id, void *data, const void *sender)
{
    qel::main::EventManager::getInstance()->fireEvent(id, data, sender);
}

// Naming --------------------------------------------------------------------------------

void SceneElement::setName(QString name)
{
    if (name == m_Name)
        return;
    // The old name travels with the event as a pointer to this local, so it is valid only until
    // setName returns; a listener that needs it longer has to copy it.
    QString previous = m_Name;
    m_Name = std::move(name);
    // Comes after the assignment because getCustomTitle builds the title from m_Name.
    if (mp_CustomGUI)
        mp_CustomGUI->setWindowTitle(getCustomTitle());
    setChanged(PROPERTY);
    fire(sceneevents::SCENE_ELEMENT_RENAMED, &previous, this);
}

// Tree ----------------------------------------------------------------------------------

void SceneElement::addChild(SceneElement *child, bool setParent)
{
    if (!child)
        return;
    // Holds the child across the move: its former parent's list may have the last other reference,
    // and removeChild below drops that entry.
    const Handle keep(child);
    const HandleList current = getChilds();
    const bool listed = std::find(current.begin(), current.end(), keep) != current.end();
    // Both conditions are needed to skip the work. A child that names this element as parent but
    // is missing from the list still has to be entered.
    if (child->getParentSceneElement().get() == this && listed)
        return;

    bool moved = false;
    // Without setParent the child is only listed here: its parent handle and modifier flag stay as
    // they were, and no former parent gives it up. With it, moving a child from A to B runs A's
    // removeChild first, so A's removal event precedes B's added event.
    if (setParent) {
        const Handle former = child->getParentSceneElement();
        if (former && former.get() != this) {
            former->removeChild(child);
            moved = true;
        }
        {
            // former holds whatever the handle named: nothing dies under the lock.
            std::lock_guard<std::mutex> parent(child->m_ChildsMutex);
            child->mp_Parent = this;
        }
        updateChildAParentSceneElementIsAModifier(child);
    }
    {
        std::lock_guard<std::mutex> list(m_ChildsMutex);
        m_Childs.push_back(keep);
    }

    // This element's own m_ChildEvents decides about both events; the reparented one follows only
    // if the child was really taken from another parent.
    if (m_ChildEvents) {
        fire(sceneevents::SCENE_ELEMENT_CHILD_ADDED, child, this);
        if (moved)
            fire(sceneevents::SCENE_ELEMENTS_REPARENTED, child, this);
    }
}

void SceneElement::removeChild(SceneElement *child)
{
    if (!child)
        return;
    // A child whose last reference is its list entry must outlive the event.
    const Handle keep(child);
    Handle formerParent; // let go after the unlock
    {
        std::lock_guard<std::mutex> parent(child->m_ChildsMutex);
        // A child that is listed here but has another parent keeps that parent; only a handle
        // naming this element is emptied.
        if (child->mp_Parent.get() == this)
            formerParent = std::move(child->mp_Parent);
    }
    {
        // keep holds the child: nothing dies under the lock.
        std::lock_guard<std::mutex> list(m_ChildsMutex);
        m_Childs.remove(keep);
    }
    updateChildAParentSceneElementIsAModifier(child);
    if (m_ChildEvents)
        fire(sceneevents::SCENE_ELEMENT_CHILD_REMOVED, child, this);
}

// Removes the children one at a time through removeChild, so each goes through the same unlinking
// and events as a single removal.
void SceneElement::clearChilds()
{
    for (;;) {
        HandleList current = getChilds();
        if (current.empty())
            break;
        const Handle first = current.front();
        removeChild(first.get());
        // A kind whose removeChild refuses would loop forever; drop the entry ourselves.
        std::lock_guard<std::mutex> list(m_ChildsMutex);
        // With children a and b, a normal removal leaves one entry against a copy of two, so
        // nothing is popped. If a was refused, the size is still two with a in front, and it is
        // popped here. Comparing the front as well protects a list that another thread refilled to
        // the same size. The handles first and current outlive the lock, so the popped child
        // cannot die under it.
        if (m_Childs.size() == current.size() && !m_Childs.empty() && m_Childs.front() == first)
            m_Childs.pop_front();
    }
}

// Children named in order come first, in that order; the rest follow in their present order. With
// children a, b, c and the order c, x, a the result is c, a, b: x is no child and is skipped. A
// repeated entry is skipped too, since its first use took it out of rest.
void SceneElement::reorderChilds(const HandleList &order)
{
    HandleList reordered;
    HandleList rest = getChilds();
    for (const Handle &wanted : order) {
        auto it = std::find(rest.begin(), rest.end(), wanted);
        if (it == rest.end())
            continue;
        reordered.push_back(*it);
        rest.erase(it);
    }
    reordered.splice(reordered.end(), rest);
    {
        std::lock_guard<std::mutex> list(m_ChildsMutex);
        // After the swap, reordered holds the old list, which is let go after the unlock.
        m_Childs.swap(reordered);
    }
    setChanged(PROPERTY);
    fire(sceneevents::SCENE_ELEMENT_CHILDS_REORDERED, nullptr, this);
}

SceneElement::HandleList SceneElement::getChilds() const
{
    std::lock_guard<std::mutex> list(m_ChildsMutex);
    return m_Childs;
}

bool SceneElement::hasAsChild(const SceneElement *element, bool recursive) const
{
    for (const Handle &child : getChilds()) {
        if (child.get() == element)
            return true;
        if (recursive && child->hasAsChild(element, true))
            return true;
    }
    return false;
}

SceneElement::Handle SceneElement::getParentSceneElement() const
{
    std::lock_guard<std::mutex> parent(m_ChildsMutex);
    return mp_Parent;
}

bool SceneElement::isChildOf(const SceneElement *element) const
{
    return element && getParentSceneElement().get() == element;
}

// Lists matches parent first: a child comes before the matches found beneath it, and those before
// its next sibling.
SceneElement::HandleList SceneElement::findAllChildsOfType(const QString &typeName, bool recursive) const
{
    HandleList found;
    for (const Handle &child : getChilds()) {
        if (child->getTypeName() == typeName)
            found.push_back(child);
        if (recursive)
            found.splice(found.end(), child->findAllChildsOfType(typeName, true));
    }
    return found;
}

// Searches depth first, so a match deep under the first child wins over a direct child further
// along the list. Null handle when nothing matches.
SceneElement::Handle SceneElement::findFirstChildOfType(const QString &typeName, bool recursive)
{
    // The handle is taken while the walked copy still holds the child: a child removed
    // on another thread meanwhile stays alive for the caller.
    for (const Handle &child : getChilds()) {
        if (child->getTypeName() == typeName)
            return child;
        if (recursive) {
            Handle deeper = child->findFirstChildOfType(typeName, true);
            if (deeper)
                return deeper;
        }
    }
    return Handle();
}

const SceneElement *SceneElement::findFirstChildOfType(const QString &typeName, bool recursive) const
{
    return const_cast<SceneElement *>(this)->findFirstChildOfType(typeName, recursive).get();
}

SceneElement::Handle SceneElement::findChildWithName(const QString &name, bool recursive) const
{
    for (const Handle &child : getChilds()) {
        if (child->getName() == name)
            return child;
        if (recursive) {
            Handle deeper = child->findChildWithName(name, true);
            if (deeper)
                return deeper;
        }
    }
    return Handle();
}

SceneElement::Handle SceneElement::findFirstParentOfType(const QString &typeName)
{
    // The cast selects the const overload, which does the walk; without it this function would
    // call itself forever.
    const SceneElement *found = static_cast<const SceneElement *>(this)->findFirstParentOfType(typeName);
    return Handle(const_cast<SceneElement *>(found));
}

const SceneElement *SceneElement::findFirstParentOfType(const QString &typeName) const
{
    // Starts at the parent, so the element itself is never a match, and the nearest fitting
    // ancestor wins.
    for (Handle p = getParentSceneElement(); p; p = p->getParentSceneElement())
        if (p->getTypeName() == typeName)
            return p.get();
    return nullptr;
}

// The child's flag becomes true when this element or any ancestor of it is a modifier. The walk
// upwards stops at the first one found and is finished before the child's lock is taken.
void SceneElement::updateChildAParentSceneElementIsAModifier(SceneElement *child)
{
    bool modified = false;
    modified = isModifier();
    for (Handle p = getParentSceneElement(); p && !modified; p = p->getParentSceneElement())
        modified = p->isModifier();
    // A command adding the child and the application thread removing it (a scene cleared
    // meanwhile) both write the flag: under the child's lock, as its parent handle.
    std::lock_guard<std::mutex> parent(child->m_ChildsMutex);
    child->m_AParentSceneElementIsAModifier = modified;
}

// Properties ----------------------------------------------------------------------------

void SceneElement::setVisible(bool visible)
{
    if (visible == m_Visible)
        return;
    m_Visible = visible;
    setChanged(PROPERTY);
    fire(visible ? sceneevents::SCENE_ELEMENT_SHOWN : sceneevents::SCENE_ELEMENT_HIDDEN, this, this);
}

// Unlike setVisible there is no comparison with the old value: each call informs the observers,
// and the value is stored without a range check.
void SceneElement::setOpacity(double opacity)
{
    m_Opacity = opacity;
    setChanged(PROPERTY);
}

void SceneElement::showBoundingBox(bool show)
{
    if (show == m_BoundingBoxShown)
        return;
    m_BoundingBoxShown = show;
    setChanged(PROPERTY);
    fire(show ? sceneevents::SCENE_ELEMENT_BBOX_SHOWN : sceneevents::SCENE_ELEMENT_BBOX_HIDDEN, this, nullptr);
}

void SceneElement::setChanged(CHANGECAUSE cause)
{
    // The cause is packed into the pointer value itself, so observers must cast it back to a
    // number and never dereference it.
    informObservers(reinterpret_cast<void *>(static_cast<quintptr>(cause)));
}

// Property panel ------------------------------------------------------------------------

QWidget *SceneElement::getCustomGUI()
{
    if (mp_CustomGUI)
        return mp_CustomGUI.data();
    QWidget *panel = createCustomGUI();
    mp_CustomGUI = panel;
    if (panel)
        panel->setWindowTitle(getCustomTitle());
    return panel;
}

QWidget *SceneElement::createCustomGUI()
{
    return nullptr;
}

QString SceneElement::getCustomTitle()
{
    return QCoreApplication::translate("qel::scene::SceneElement", "%1 [Element setup]").arg(m_Name);
}

// Box -----------------------------------------------------------------------------------

namespace {

SceneElement::Box scaledBox(const SceneElement::Box &box, double s)
{
    SceneElement::Matrix scaling;
    scaling.setIdentity();
    scaling(0, 0) = s;
    scaling(1, 1) = s;
    scaling(2, 2) = s;
    SceneElement::Box result = box.transformed(scaling);
    SceneElement::Vector4 size = result.getSize();
    for (int i = 0; i < 4; ++i)
        size[i] *= s;
    result.setSize(size);
    return result;
}

} // namespace

SceneElement::Box &SceneElement::boundingBoxToFill(bool scaled)
{
    if (!scaled || !m_HasScalingFactor)
        return m_BoundingBox;
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    // A centre with w equal to 0 marks a scaled box that has not been computed yet; it is then
    // derived once from the plain box and kept.
    if (m_ScaledBoundingBox.getCenter().w() == 0.0)
        m_ScaledBoundingBox = scaledBox(m_BoundingBox, m_ScalingFactor.load());
    return m_ScaledBoundingBox;
}

SceneElement::Box SceneElement::getBoundingBox(bool scaled) const
{
    if (!scaled || !m_HasScalingFactor)
        return m_BoundingBox;
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    if (m_ScaledBoundingBox.getCenter().w() != 0.0)
        return m_ScaledBoundingBox;
    // Being const, this computes the missing scaled box for the caller without storing it, unlike
    // boundingBoxToFill.
    return scaledBox(m_BoundingBox, m_ScalingFactor.load());
}

void SceneElement::setScalingFactor(double factor)
{
    m_ScalingFactor.store(factor);
    // Elements without their own scaling only remember the factor; their box and sphere diameter
    // stay untouched.
    if (!m_HasScalingFactor)
        return;
    // The scaled box follows at once, in one step under the transform lock: a pass or a
    // trajectory set-up reads it on another thread.
    std::lock_guard<std::mutex> matrices(m_TransformMatricesMutex);
    m_ScaledBoundingBox = scaledBox(m_BoundingBox, factor);
    m_BoundingSphereDiameter = m_ScaledBoundingBox.getSize().length();
}

// Initialization ------------------------------------------------------------------------

void SceneElement::initialize()
{
    if (m_Initialized)
        return;
    initializeGL();
    // A diameter that is already set, for example by setScalingFactor, is kept. Otherwise it is
    // twice the distance from the centre to the farthest corner: a farthest corner 5 away gives
    // 10. This runs after initializeGL, so a box filled there is taken into account.
    if (m_BoundingSphereDiameter == 0.0) {
        const Vector4 centre = m_BoundingBox.getCenter();
        double largest = 0.0;
        for (int i = 0; i < 8; ++i)
            largest = std::max(largest, (m_BoundingBox.getCorner(i) - centre).length());
        m_BoundingSphereDiameter = largest * 2.0;
    }
    m_Initialized = true;
}

} // namespace scene
} // namespace qel
