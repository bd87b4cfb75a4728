/*
 * Holds the elements of a scene twice, as a flat list and as a tree under the root node, which
 * adding and removing keep in step. Structural changes run under m_DataLock, while three short
 * mutexes guard the list, the selection and the hooks; handles are kept or moved out of these
 * before they are released, since element code may call back into the scene. Changes go out as
 * events with the scene as sender, and to observers, in part with a cause. Focus takes a round
 * trip: setFocus only fires an event, and the handler elementFocused applies it.
 */
#include "ostrel/scene/Scene.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/elements/SceneCoordinateSystem.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneSlotElement.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace qel {
namespace scene {

namespace sceneevents = qel::events::scene;
using Traits = qel::math::NumericTraits<double>;

/// Watches every element of the scene and passes its changes on to the scene's observers.
/// Holds a plain pointer: the scene owns it and deletes it first thing in its destructor.
class SceneElementObserverOfScene : public qel::util::VyrObserver
{
public:
    explicit SceneElementObserverOfScene(Scene *scene) : mp_Scene(scene) {}
    void update(qel::util::VyrObservedClass *observed, void *data) override
    {
        // The data pointer carries the cause number itself, not an address, so it is turned back
        // through an integer of pointer size.
        mp_Scene->elementChanged(dynamic_cast<SceneElement *>(observed),
                                 static_cast<int>(reinterpret_cast<quintptr>(data)));
    }

private:
    Scene *mp_Scene;
};

namespace {

void fire(qel::events::EventId id, void *data, const void *sender)
{
    qel::main::EventManager::getInstance()->fireEvent(id, data, sender);
}

void collectPreOrder(const SceneElement::Handle &node, SceneElement::HandleList &out)
{
    out.push_back(node);
    for (const SceneElement::Handle &child : node->getChilds())
        collectPreOrder(child, out);
}

const QString LinesTypeName = QStringLiteral("Lines");

} // namespace

Scene::Scene() : m_Measuring(Traits::One), m_GlobalScalingFactor(Traits::One)
{
    std::fill(std::begin(m_FreeClippingPlanes), std::end(m_FreeClippingPlanes), true);
    std::fill(std::begin(m_FreeLightSources), std::end(m_FreeLightSources), true);
    // Made before the first addElement, which attaches it to each element it takes in.
    mp_ElementObserver = new SceneElementObserverOfScene(this);

    // Both members are set before the adds: addElement compares with mp_RootNode, so the root gets
    // no parent, and the selection node, having none yet, is hung under the root.
    mp_RootNode = new SceneCoordinateSystem();
    mp_SelectionNode = new MultipleElementsSelection();
    addElement(mp_RootNode);
    addElement(mp_SelectionNode);

    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_FOCUSED, this, &Scene::elementFocused);
    events->registerEventFunction(sceneevents::SCENE_ELEMENTS_SELECTION, this, &Scene::elementsSelected);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_CHILDS_REORDERED, this, &Scene::childElementsReordered);
}

Scene::~Scene()
{
    delete mp_ElementObserver;
    mp_ElementObserver = nullptr;
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    // Parents and children hold each other; emptying the child lists lets the elements
    // that nobody else holds go with the scene.
    const HandleList elements = getElementList();
    for (const Handle &element : elements)
        element->clearChilds();
    PointList points;
    HandleList selected;
    Handle focus;
    {
        // The handles are moved to locals under the lock and released after it: a destructor that
        // asks the scene for its selection would otherwise block on the same non-recursive mutex.
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        points.swap(m_SelectedPoints);
        selected.swap(m_SelectedElements);
        focus = std::move(mp_FocusedNode);
    }
    points.clear();
    selected.clear();
    HandleList gone;
    {
        std::lock_guard<std::mutex> list(m_ListMutex);
        gone.swap(m_Elements);
        m_ElementsBeingAdded.clear();
    }
    gone.clear();
    focus.release();
    mp_SelectionNode.release();
    replaceRoot(Handle());
}

namespace {
/// The scene notifications this thread runs now, innermost last, with their causes: two
/// threads tell different changes of one scene at the same time, each its own.
thread_local std::vector<std::pair<const Scene *, int>> t_CausesBeingTold;

// Ties an entry of the list above to a scope, so it is popped even when an observer throws. Scopes
// on one thread end in reverse order, so pop_back removes the right entry.
class CauseScope
{
public:
    CauseScope(const Scene *scene, int cause) { t_CausesBeingTold.emplace_back(scene, cause); }
    ~CauseScope() { t_CausesBeingTold.pop_back(); }
    CauseScope(const CauseScope &) = delete;
    CauseScope &operator=(const CauseScope &) = delete;
};
} // namespace

void Scene::informWithCause(int cause, void *data)
{
    const CauseScope telling(this, cause);
    informObservers(data);
}

// Joins the causes of the notifications of this scene that are nested on the calling thread: an
// ELEMENT_CHANGED told from within a STRUCTURE_CHANGED gives both. A thread that runs none gets 0.
int Scene::getChangeCause() const
{
    int causes = 0;
    for (const auto &told : t_CausesBeingTold)
        if (told.first == this)
            causes |= told.second;
    return causes;
}

void Scene::elementChanged(SceneElement *, int cause)
{
    if (cause == SceneElement::TRANSFORM)
        m_Changed = true;
    informWithCause(ELEMENT_CHANGED);
}

// Adding and removing ---------------------------------------------------------------------

void Scene::addElement(SceneElement *element)
{
    if (!element)
        return;
    const Handle keep(element);
    QMutexLocker locker(&m_DataLock);
    {
        std::lock_guard<std::mutex> list(m_ListMutex);
        // setRootNode is at work and adds the queued elements itself near its end. It holds
        // m_DataLock as long as the queue exists, so only calls from its own thread, such as an
        // init hook's, come here; they get no name check or notification yet.
        if (mp_Pending) {
            mp_Pending->push_back(keep);
            return;
        }
    }
    if (isExisting(element))
        return;

    // Must come before the element enters the list, or it would find its own name taken and be
    // renamed.
    updateToFreeName(element);
    addElementInternal(element);
    if (element != mp_RootNode.get() && !element->getParentSceneElement() && mp_RootNode)
        mp_RootNode->addChild(element, true);

    // A copy, since hooks run by addElementInternal may change the child list during the loop.
    const HandleList childs = element->getChilds();
    for (const Handle &child : childs) {
        if (isExisting(child))
            continue;
        updateToFreeName(child);
        addElementInternal(child);
    }

    m_Changed = true;
    // One notification covers the element and its childs. The observers run with m_DataLock still
    // held.
    SceneChange change;
    change.action = SceneChange::ELEMENT_ADDED;
    change.element = element;
    informWithCause(STRUCTURE_CHANGED, &change);
}

// Does the work common to addElement and setRootNode, without checking for duplicates, names or
// parents. The order matters to hooks: before-add hooks see an element that is not yet listed or
// observed, while name and type hooks find it in the list, after the scaling factor was worked out
// anew.
void Scene::addElementInternal(SceneElement *element)
{
    if (auto *slot = dynamic_cast<SceneSlotElement *>(element)) {
        if (slot->occupiesSlot()) {
            const bool clipping = slot->getSlotKind() == SceneSlotElement::CLIPPING_PLANE_SLOT;
            // The lowest free number: with planes 0 and 1 taken, the next gets 2. With all taken
            // the element is still added, with number -1.
            const int number = clipping ? findFreeClippingPlaneNumber() : findFreeLightSourceNumber();
            slot->setSlotNumber(number);
            if (number >= 0)
                (clipping ? m_FreeClippingPlanes : m_FreeLightSources)[number] = false;
        }
    }

    const Handle keep(element);
    const QString typeName = element->getTypeName();

    {
        // Lets getSceneElement find the element by name while the before-add hooks run, though
        // isExisting does not count it yet.
        std::lock_guard<std::mutex> list(m_ListMutex);
        m_ElementsBeingAdded.push_back(keep);
    }
    // hooksOf returns a copy, so hooks run without m_HookMutex and may register further hooks.
    for (const auto &hook : hooksOf(m_TypeHooksBeforeAdd, typeName, false))
        hook.first(element, hook.second);
    {
        std::lock_guard<std::mutex> list(m_ListMutex);
        m_ElementsBeingAdded.remove(keep);
    }

    // Attached only now, so what the before-add hooks change is not passed on to the scene's
    // observers.
    if (mp_ElementObserver)
        element->attachObserver(mp_ElementObserver);
    {
        std::lock_guard<std::mutex> list(m_ListMutex);
        m_Elements.push_back(keep);
    }

    updateGlobalScalingFactor();

    // Name hooks are taken out and so run once, for the first element of that name; type hooks
    // stay and run for each element of the type.
    for (const auto &hook : hooksOf(m_NameHooks, element->getName(), true))
        hook.first(element, hook.second);
    for (const auto &hook : hooksOf(m_TypeHooks, typeName, false))
        hook.first(element, hook.second);

    fire(sceneevents::SCENE_ELEMENT_ADDED, element, this);
}

void Scene::removeElement(SceneElement *element)
{
    if (!element)
        return;
    if (element == mp_RootNode.get()) {
        QEL_LOG(qel::log::Warning, "Scene", "You aren't allowed to remove the root node!");
        return;
    }
    if (element == mp_SelectionNode.get()) {
        QEL_LOG(qel::log::Warning, "Scene", "You aren't allowed to remove the selection node!");
        return;
    }
    const Handle keep(element);
    {
        QMutexLocker locker(&m_DataLock);
        removeElementInternal(element);
        m_Changed = true;
    }
    SceneChange change;
    change.action = SceneChange::ELEMENT_REMOVED;
    change.element = element;
    informWithCause(STRUCTURE_CHANGED, &change);
}

// Takes the element out together with its subtree, from the leaves up. Each removed element gives
// back its slot, leaves focus and selection, its parent and the list, and gets its own
// SCENE_ELEMENT_REMOVED event.
void Scene::removeElementInternal(SceneElement *element)
{
    const Handle keep(element);
    if (mp_ElementObserver)
        element->detachObserver(mp_ElementObserver);

    // Reads the front anew each time, as the recursion normally takes the child out of this list
    // through its parent.
    while (!element->getChilds().empty()) {
        const Handle first = element->getChilds().front();
        removeElementInternal(first);
        // A child collected without becoming its parent's (the selection node's members)
        // does not leave the list by itself.
        if (!element->getChilds().empty() && element->getChilds().front() == first)
            element->removeChild(first.get());
    }

    if (auto *slot = dynamic_cast<SceneSlotElement *>(element)) {
        const int number = slot->getSlotNumber();
        // A number of -1 means no slot was free when the element was added, so there is none to
        // give back.
        if (slot->occupiesSlot() && number >= 0) {
            if (slot->getSlotKind() == SceneSlotElement::CLIPPING_PLANE_SLOT && number < ClippingPlaneSlots)
                m_FreeClippingPlanes[number] = true;
            else if (slot->getSlotKind() == SceneSlotElement::LIGHT_SOURCE_SLOT && number < LightSourceSlots)
                m_FreeLightSources[number] = true;
        }
    }

    // Taken out under the lock, acted on after it: setFocused and event handlers may ask for the
    // focus, which locks m_SelectionMutex again.
    Handle droppedFocus;
    HandleList droppedSelection;
    {
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        if (mp_FocusedNode.get() == element) {
            droppedFocus = std::move(mp_FocusedNode);
            droppedSelection.swap(m_SelectedElements);
        }
    }
    if (droppedFocus) {
        element->setFocused(false);
        if (mp_SelectionNode)
            mp_SelectionNode->clearChilds();
        fire(sceneevents::SCENE_ELEMENT_FOCUSED, nullptr, this);
    } else if (mp_SelectionNode && element != mp_SelectionNode.get() && mp_SelectionNode->hasAsChild(element, false)) {
        // A removed element must not stay in a multiple selection, where moving the
        // selection would still move it.
        mp_SelectionNode->removeChild(element);
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        m_SelectedElements.remove(keep); // keep holds it: nothing is destroyed here
    }

    Handle parent = element->getParentSceneElement();
    if (parent)
        parent->removeChild(element);

    {
        std::lock_guard<std::mutex> list(m_ListMutex);
        m_Elements.remove(keep);
    }
    // Takes out the hooks still waiting for this name and drops them, so they do not run for a
    // later element of the same name.
    hooksOf(m_NameHooks, element->getName(), true);

    updateGlobalScalingFactor();
    fire(sceneevents::SCENE_ELEMENT_REMOVED, element, this);
}

void Scene::removeElementSubNodesOfType(SceneElement *element, const QString &typeName)
{
    if (!element)
        return;
    const HandleList childs = element->getChilds();
    for (const Handle &child : childs)
        if (child->getTypeName() == typeName)
            removeElement(child);
}

// Empties the scene down to the root and selection node and resets slots, measuring and scaling.
// Without a root, as after clearScene, it does nothing.
void Scene::cleanScene()
{
    if (!mp_RootNode)
        return;
    {
        // m_DataLock has to be recursive: removeElement locks it again on this thread.
        QMutexLocker locker(&m_DataLock);
        HandleList childs;
        for (const Handle &child : mp_RootNode->getChilds())
            if (child != mp_SelectionNode)
                childs.push_back(child);
        // Goes from the last child to the first. The lookup skips a child that went along with an
        // earlier removal.
        for (auto it = childs.rbegin(); it != childs.rend(); ++it)
            if (getSceneElement((*it)->getName()))
                removeElement(*it);

        dropSelectedPoints();
        m_Changed = true;
        fire(sceneevents::POINTS_DESELECTED, nullptr, this);
        informObservers(nullptr);

        std::fill(std::begin(m_FreeClippingPlanes), std::end(m_FreeClippingPlanes), true);
        std::fill(std::begin(m_FreeLightSources), std::end(m_FreeLightSources), true);
        m_Measuring = Traits::One;
        m_GlobalScalingFactor = Traits::One;
        m_Changed = false;
    }
    informWithCause(STRUCTURE_CHANGED);
}

// Goes further than cleanScene: the root and the selection node leave too, so the scene has no
// tree until setRootNode installs one.
void Scene::clearScene()
{
    cleanScene();
    {
        QMutexLocker locker(&m_DataLock);
        if (mp_SelectionNode) {
            // Emptied first, since removeElementInternal would treat the selection's members as
            // its subtree and remove them from the scene.
            mp_SelectionNode->clearChilds();
            removeElementInternal(mp_SelectionNode);
        }
        HandleList gone;
        {
            std::lock_guard<std::mutex> list(m_ListMutex);
            gone.swap(m_Elements);
        }
        // Someone else may still hold an element; detached, it no longer reports its changes to
        // this scene.
        if (mp_ElementObserver)
            for (const Handle &element : gone)
                element->detachObserver(mp_ElementObserver);
        Handle focus;
        HandleList selected;
        {
            std::lock_guard<std::mutex> selection(m_SelectionMutex);
            focus = std::move(mp_FocusedNode);
            selected.swap(m_SelectedElements);
        }
        if (focus)
            focus->setFocused(false);
        focus.release();
        selected.clear();
        gone.clear();
        mp_SelectionNode.release();
        replaceRoot(Handle());
    }
    informWithCause(STRUCTURE_CHANGED);
}

// Replaces the whole content by the tree under root: clears the scene, adds each node, installs
// the root, then takes in what hooks asked to add meanwhile. The root must be exactly a
// SceneCoordinateSystem, as the typeid test does not accept derived types; otherwise the scene is
// left as it was.
void Scene::setRootNode(const Handle &root)
{
    if (!root || typeid(*root) != typeid(SceneCoordinateSystem)) {
        QEL_LOG(qel::log::Error, "Scene", "Scene::setRootNode root nodes needs to be a CoordinateSystem!");
        return;
    }
    const Handle newRoot = root;
    clearScene();
    {
        QMutexLocker locker(&m_DataLock);
        {
            std::lock_guard<std::mutex> list(m_ListMutex);
            // From here until the queue is moved out, addElement only collects: there is no root
            // yet to hang new elements under.
            mp_Pending = std::make_unique<HandleList>();
        }

        HandleList nodes;
        collectPreOrder(newRoot, nodes);
        Handle selection;
        HandleList lines;
        for (const Handle &node : nodes) {
            if (typeid(*node) == typeid(MultipleElementsSelection))
                selection = node;
            if (node->getTypeName() == LinesTypeName)
                lines.push_back(node);
            addElementInternal(node);
        }
        for (const Handle &line : lines)
            if (auto *dependent = dynamic_cast<MeasuringDependentElement *>(line.get()))
                dependent->updateData();

        if (!selection) {
            selection = new MultipleElementsSelection();
            newRoot->addChild(selection, true);
            addElementInternal(selection);
        }
        replaceRoot(newRoot);
        mp_SelectionNode = selection;
        // Hooks whose names did not turn up in the tree are dropped before the queued elements are
        // added; type hooks stay.
        HookMap dropped;
        {
            std::lock_guard<std::mutex> hooks(m_HookMutex);
            dropped.swap(m_NameHooks);
        }

        // With the queue moved out, addElement works directly again, so hooks run in the loop
        // below may add elements at once.
        std::unique_ptr<HandleList> pending;
        {
            std::lock_guard<std::mutex> list(m_ListMutex);
            pending = std::move(mp_Pending);
        }
        for (const Handle &element : *pending) {
            if (isExisting(element))
                continue;
            updateToFreeName(element);
            addElementInternal(element);
            if (!element->getParentSceneElement())
                mp_RootNode->addChild(element, true);
        }
        m_Changed = false;
    }
    informWithCause(STRUCTURE_CHANGED);
}

// Appends a counter until no listed element has the name. With Cube and Cube_1 in the list, a new
// Cube becomes Cube_2; the counter goes onto the full old name, so a second Cube_1 becomes
// Cube_1_1. The element itself must not be listed yet.
void Scene::updateToFreeName(SceneElement *element)
{
    if (!element)
        return;
    const QString base = element->getName();
    QString candidate = base;
    int n = 0;
    bool taken = true;
    {
        std::lock_guard<std::mutex> list(m_ListMutex);
        while (taken) {
            taken = false;
            for (const Handle &other : m_Elements) {
                if (other->getName() == candidate) {
                    ++n;
                    candidate = base + QLatin1Char('_') + QString::number(n);
                    taken = true;
                    // Starts over, since the new candidate may equal a name the scan has already
                    // passed.
                    break;
                }
            }
        }
    }
    if (n > 0)
        element->setName(candidate);
}

// Queries -------------------------------------------------------------------------------

void Scene::replaceRoot(const Handle &next)
{
    Handle replaced;
    {
        std::lock_guard<std::mutex> list(m_ListMutex);
        replaced = std::move(mp_RootNode);
        mp_RootNode = next;
    }
    // The old root goes after the lock: its release may run element code.
    replaced.release();
}

Scene::Handle Scene::currentRoot() const
{
    std::lock_guard<std::mutex> list(m_ListMutex);
    return mp_RootNode;
}

// Returns a copy, so callers can walk it without the lock while elements come and go, and each
// handle keeps its element alive.
Scene::HandleList Scene::getElementList() const
{
    std::lock_guard<std::mutex> list(m_ListMutex);
    return m_Elements;
}

Scene::Handle Scene::getSceneElement(const QString &name) const
{
    std::lock_guard<std::mutex> list(m_ListMutex);
    for (const Handle &element : m_Elements)
        if (element->getName() == name)
            return element;
    for (const Handle &element : m_ElementsBeingAdded)
        if (element->getName() == name)
            return element;
    return Handle();
}

Scene::Handle Scene::getFirstSceneElementByType(const QString &typeName) const
{
    std::lock_guard<std::mutex> list(m_ListMutex);
    for (const Handle &element : m_Elements)
        if (element->getTypeName() == typeName)
            return element;
    // Also finds elements that wait in setRootNode's queue, which getSceneElementsOfType leaves
    // out.
    if (mp_Pending)
        for (const Handle &element : *mp_Pending)
            if (element->getTypeName() == typeName)
                return element;
    return Handle();
}

Scene::HandleList Scene::getSceneElementsOfType(const QString &typeName) const
{
    HandleList found;
    std::lock_guard<std::mutex> list(m_ListMutex);
    for (const Handle &element : m_Elements)
        if (element->getTypeName() == typeName)
            found.push_back(element);
    return found;
}

// Compares pointers, not names. Queued elements and those still in their before-add hooks do not
// count.
bool Scene::isExisting(const SceneElement *element) const
{
    std::lock_guard<std::mutex> list(m_ListMutex);
    return std::any_of(m_Elements.begin(), m_Elements.end(),
                       [element](const Handle &h) { return h.get() == element; });
}

bool Scene::isNameAvailable(const QString &name) const
{
    std::lock_guard<std::mutex> list(m_ListMutex);
    return std::none_of(m_Elements.begin(), m_Elements.end(), [&name](const Handle &h) { return h->getName() == name; });
}

bool Scene::isClean() const
{
    std::lock_guard<std::mutex> list(m_ListMutex);
    return std::all_of(m_Elements.begin(), m_Elements.end(), [this](const Handle &h) {
        return h == mp_RootNode || h == mp_SelectionNode || h->isInternal();
    });
}

// Without an element it logs the flat list and then the tree from the root; with one, only that
// subtree, one tab deeper per level.
void Scene::dumpTree(SceneElement *element, int depth)
{
    if (!element) {
        const HandleList elements = getElementList();
        QEL_LOG(qel::log::Notice, "Scene", "ElementList [# %d]", static_cast<int>(elements.size()));
        QEL_LOG(qel::log::Notice, "Scene", "====================");
        for (const Handle &e : elements)
            QEL_LOG(qel::log::Notice, "Scene", "%s (%p)", qPrintable(e->getName()), static_cast<void *>(e.get()));
        QEL_LOG(qel::log::Notice, "Scene", "%s", "");
        QEL_LOG(qel::log::Notice, "Scene", "Tree");
        QEL_LOG(qel::log::Notice, "Scene", "====");
        element = mp_RootNode.get();
        if (!element)
            return;
    }
    const Handle parent = element->getParentSceneElement();
    QEL_LOG(qel::log::Notice, "Scene", "%s%s (%p) [# childs: %d, parent: %s (%p)]",
            qPrintable(QString(depth, QLatin1Char('\t'))), qPrintable(element->getName()), static_cast<void *>(element),
            static_cast<int>(element->getChilds().size()), parent ? qPrintable(parent->getName()) : "",
            static_cast<void *>(parent.get()));
    const HandleList childs = element->getChilds();
    for (const Handle &child : childs)
        dumpTree(child.get(), depth + 1);
}

// Focus and selection ---------------------------------------------------------------------

void Scene::setFocus(SceneElement *element)
{
    if (!element) {
        QEL_LOG(qel::log::Error, "Scene", "Scene::setFocus: element is NULL");
        return;
    }
    if (!element->isFocusable()) {
        QEL_LOG(qel::log::Warning, "Scene", "Scene::setFocus: Element '%s' is not focusable!",
                element->getName().toLocal8Bit().constData());
        return;
    }
    if ((element == getFocusedNode().get() && element->isFocused()) || !isExisting(element))
        return;
    // Changes nothing itself: the event comes back to elementFocused, which sets the focus.
    fire(sceneevents::SCENE_ELEMENT_FOCUSED, element, this);
}

Scene::Handle Scene::getFocusedNode() const
{
    std::lock_guard<std::mutex> selection(m_SelectionMutex);
    return mp_FocusedNode;
}

Scene::HandleList Scene::getSelectedElements() const
{
    std::lock_guard<std::mutex> selection(m_SelectionMutex);
    return m_SelectedElements;
}

// Exchanges focus and selection under one lock. The old selection ends up in the parameter
// selected and is released after the lock; the old focus is returned, so the caller can call
// setFocused on it without holding the mutex.
Scene::Handle Scene::replaceFocus(const Handle &focus, HandleList selected)
{
    Handle previous;
    {
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        previous = std::move(mp_FocusedNode);
        mp_FocusedNode = focus;
        m_SelectedElements.swap(selected);
    }
    return previous;
}

void Scene::focusOnly(SceneElement *element)
{
    const Handle focus(element);
    HandleList selected;
    if (element)
        selected.push_back(focus);
    const Handle previous = replaceFocus(focus, std::move(selected));
    // The old focus is switched off first, so focusing the same element again leaves it focused.
    if (previous)
        previous->setFocused(false);
    if (element)
        element->setFocused(true);
    informObservers(nullptr);
}

void Scene::elementFocused(qel::main::Event *event)
{
    auto *element = static_cast<SceneElement *>(event->getData());
    // Another scene's elements are none of this scene's business.
    if (element && !isExisting(element))
        return;
    if (event->getSender() != this)
        focusOnly(element);
    // When elementsSelected has just chosen several elements, the selection node already has the
    // focus; its childs must then stay, so nothing is cleared.
    if (getFocusedNode() != mp_SelectionNode) {
        if (mp_SelectionNode)
            mp_SelectionNode->clearChilds();
        focusOnly(element);
    }
}

// One requested element gets the focus itself; for two or more the selection node gets it and
// stands for the group; no list or an empty one clears the selection. The later focus event also
// reaches elementFocused, which must find the new focus already set.
void Scene::elementsSelected(qel::main::Event *event)
{
    const auto *list = static_cast<const HandleList *>(event->getData());
    const HandleList requested = list ? *list : HandleList();
    Handle focus;
    if (requested.size() == 1)
        focus = requested.front();
    else if (requested.size() > 1)
        focus = mp_SelectionNode;

    const Handle previous = replaceFocus(focus, requested);
    if (previous)
        previous->setFocused(false);
    if (requested.size() > 1 && mp_SelectionNode) {
        // The selection node collects the elements without becoming their parent, and it must not
        // contain itself or the root.
        mp_SelectionNode->clearChilds();
        for (const Handle &element : requested)
            if (element && element != mp_SelectionNode && element != mp_RootNode)
                mp_SelectionNode->addChild(element, false);
    }
    if (focus)
        focus->setFocused(true);
    fire(sceneevents::SCENE_ELEMENT_FOCUSED, focus.get(), this);
    informObservers(nullptr);
}

void Scene::childElementsReordered(qel::main::Event *event)
{
    auto *parent = static_cast<SceneElement *>(const_cast<void *>(event->getSender()));
    if (!parent)
        parent = static_cast<SceneElement *>(event->getData());
    if (!parent || !mp_RootNode)
        return;
    if (!mp_RootNode->hasAsChild(parent, true)) {
        QEL_LOG(qel::log::Warning, "Scene", "Element '%s' is not a (sub-)child of the rootnode",
                qPrintable(parent->getName()));
        return;
    }
    QMutexLocker locker(&m_DataLock);
    const HandleList childs = parent->getChilds();
    std::lock_guard<std::mutex> list(m_ListMutex);
    // Moves the childs to the end of the list in their new order: from R, A, B, C with childs now
    // B, A it makes R, C, B, A. The copy in childs holds them meanwhile, so nothing is destroyed
    // under the lock.
    for (const Handle &child : childs)
        m_Elements.remove(child);
    for (const Handle &child : childs)
        m_Elements.push_back(child);
}

bool Scene::isElementSelected(const Handle &element) const
{
    std::lock_guard<std::mutex> selection(m_SelectionMutex);
    return std::find(m_SelectedElements.begin(), m_SelectedElements.end(), element) != m_SelectedElements.end();
}

quint32 Scene::registerSelectionMode(const QString &command, SELECTIONCOMMANDTYPE type)
{
    // Number 0 stands for no mode, so it is not given out; numbers in use are drawn again.
    quint32 number = 0;
    while (number == 0 || m_SelectionModes.count(number))
        number = static_cast<quint32>(std::rand());
    m_SelectionModes[number] = std::make_pair(command, type);
    return number;
}

void Scene::switchSelectionMode(quint32 mode)
{
    if (mode != 0 && !m_SelectionModes.count(mode)) {
        QEL_LOG(qel::log::Error, "Scene", "Selection mode is not registered!");
        return;
    }
    m_CurrentSelectionMode = mode;
}

QString Scene::getCurrentSelectionCommand() const
{
    const auto it = m_SelectionModes.find(m_CurrentSelectionMode);
    return it == m_SelectionModes.end() ? QString() : it->second.first;
}

Scene::SELECTIONCOMMANDTYPE Scene::getCurrentSelectionType() const
{
    const auto it = m_SelectionModes.find(m_CurrentSelectionMode);
    return it == m_SelectionModes.end() ? SELECTION_NONE : it->second.second;
}

// Picked points ---------------------------------------------------------------------------

void Scene::addSelectedPoint(const qel::math::Vector<double, 3> &point, SceneElement *element)
{
    if (!element)
        element = mp_RootNode.get();
    if (!element) {
        QEL_LOG(qel::log::Error, "Scene", "There is no element to add the available point.");
        return;
    }
    const Point3f picked(static_cast<float>(point[0]), static_cast<float>(point[1]), static_cast<float>(point[2]));
    addSelectedPoint(PointHandle(new SelectedPoint(element, picked, SelectedPoint::NoFace)));
}

void Scene::addSelectedPoint(const PointHandle &point)
{
    if (!point)
        return;
    {
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        m_SelectedPoints.push_back(point);
    }
    m_Changed = true;
    fire(sceneevents::POINTS_SELECTED, point.get(), this);
    informObservers(nullptr);
}

void Scene::removeSelectedPoint(unsigned int index)
{
    PointHandle point;
    {
        // The lock ends before the call below, which takes the same mutex again. An index past the
        // end removes nothing.
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        if (index < m_SelectedPoints.size())
            point = *std::next(m_SelectedPoints.begin(), index);
    }
    if (point)
        removeSelectedPoint(point);
    informObservers(nullptr);
}

void Scene::removeSelectedPoint(const PointHandle &point)
{
    // A copy, as point may refer to the very list entry that remove destroys.
    const PointHandle keep = point;
    {
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        m_SelectedPoints.remove(keep); // keep holds it: nothing is destroyed here
    }
    m_Changed = true;
    fire(sceneevents::POINTS_DESELECTED, keep.get(), this);
    informObservers(nullptr);
}

Scene::PointList Scene::getSelectedPoints() const
{
    std::lock_guard<std::mutex> selection(m_SelectionMutex);
    return m_SelectedPoints;
}

// Lets the points go without telling anyone; callers fire the event. The local list is destroyed
// after the lock, and its handles with it.
void Scene::dropSelectedPoints()
{
    PointList gone;
    {
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        gone.swap(m_SelectedPoints);
    }
}

void Scene::clearSelectedPoints()
{
    dropSelectedPoints();
    m_Changed = true;
    fire(sceneevents::POINTS_DESELECTED, nullptr, this);
    informObservers(nullptr);
}

// Listeners hear of it twice: POINTS_DESELECTED for the old points, then POINTS_REPLACED once the
// new ones are in place.
void Scene::replaceSelectedPoints(const PointList &points)
{
    PointList copy = points;
    clearSelectedPoints();
    {
        std::lock_guard<std::mutex> selection(m_SelectionMutex);
        m_SelectedPoints.swap(copy);
    }
    copy.clear(); // what another thread added meanwhile, let go outside the lock
    m_Changed = true;
    fire(sceneevents::POINTS_REPLACED, nullptr, this);
    informObservers(nullptr);
}

// Slots, scaling and measuring --------------------------------------------------------------

int Scene::findFreeClippingPlaneNumber() const
{
    for (int i = 0; i < ClippingPlaneSlots; ++i)
        if (m_FreeClippingPlanes[i])
            return i;
    return -1;
}

int Scene::findFreeLightSourceNumber() const
{
    for (int i = 0; i < LightSourceSlots; ++i)
        if (m_FreeLightSources[i])
            return i;
    return -1;
}

// Sets the factor without handing it to the elements; the next updateGlobalScalingFactor, which
// adding and removing run, works it out anew.
void Scene::forceScaleFactor(double factor)
{
    if (factor == m_GlobalScalingFactor)
        return;
    m_GlobalScalingFactor = factor;
    double announced = factor;
    fire(sceneevents::SCENE_GLOBALSCALING_CHANGED, &announced, this);
}

void Scene::setScaleMode(SCALEMODE mode)
{
    if (mode == m_ScaleMode)
        return;
    m_ScaleMode = mode;
    updateGlobalScalingFactor();
}

// Scales so that the bounding box diagonal of the largest or smallest element becomes 100: with
// diagonals of 50 and 200, SCALE_LARGEST gives 0.5 and the other choice 2. Elements without a box
// or scaling factor are left out of the measuring, but are given the result like the rest.
void Scene::updateGlobalScalingFactor()
{
    double largest = Traits::Zero;
    double smallest = std::numeric_limits<double>::max();
    const HandleList elements = getElementList();
    for (const Handle &element : elements) {
        if (!element->hasScalingFactor() || !element->hasBoundingBox())
            continue;
        const double d = static_cast<const SceneElement *>(element.get())->getBoundingBox(false).getSize().length();
        largest = std::max(largest, d);
        smallest = std::min(smallest, d);
    }
    double factor = Traits::One;
    // Without a measurable size the factor falls back to one and the elements keep what they have.
    if (!elements.empty() && largest != Traits::Zero) {
        factor = 100.0 / (m_ScaleMode == SCALE_LARGEST ? largest : smallest);
        for (const Handle &element : elements)
            element->setScalingFactor(factor);
    }
    if (factor != m_GlobalScalingFactor) {
        m_GlobalScalingFactor = factor;
        double announced = factor;
        fire(sceneevents::SCENE_GLOBALSCALING_CHANGED, &announced, this);
    }
}

void Scene::setMeasuring(double measuring)
{
    // Values within Epsilon of zero are refused and the old measuring stays; negative ones of
    // larger size pass.
    if (std::abs(measuring) < Traits::Epsilon || measuring == 0.0) {
        QEL_LOG(qel::log::Warning, "Scene", "Measuring cannot be 0.0");
        return;
    }
    m_Measuring = measuring;
    for (const Handle &element : getElementList())
        if (element->getTypeName() == LinesTypeName)
            if (auto *dependent = dynamic_cast<MeasuringDependentElement *>(element.get()))
                dependent->updateData();
    double announced = measuring;
    fire(sceneevents::SCENE_MEASURING_CHANGED, &announced, this);
    m_Changed = true;
}

// Hooks and other ---------------------------------------------------------------------------

Scene::HookList Scene::hooksOf(HookMap &hooks, const QString &key, bool take)
{
    // With take the hooks leave the map in the same locked step, so two threads adding the same
    // name cannot both run them. Without it the caller gets a copy.
    HookList found;
    std::lock_guard<std::mutex> lock(m_HookMutex);
    const auto entry = hooks.find(key);
    if (entry == hooks.end())
        return found;
    if (!take)
        return entry->second;
    found = std::move(entry->second);
    hooks.erase(entry);
    return found;
}

// Several functions under one name run in the order they were registered. The user pointer is
// handed back to the function as it is, so it must stay valid until the hook runs or is dropped.
void Scene::registerInitFunctionForElementName(const QString &name, InitFunction function, void *user)
{
    std::lock_guard<std::mutex> hooks(m_HookMutex);
    m_NameHooks[name].emplace_back(std::move(function), user);
}

// Holds for elements added from now on; those already in the scene are not visited. These hooks
// also outlive setRootNode.
void Scene::registerInitFunctionForElementType(const QString &typeName, InitFunction function, void *user)
{
    std::lock_guard<std::mutex> hooks(m_HookMutex);
    m_TypeHooks[typeName].emplace_back(std::move(function), user);
}

void Scene::registerInitFunctionForElementTypeBeforeAdd(const QString &typeName, InitFunction function, void *user)
{
    std::lock_guard<std::mutex> hooks(m_HookMutex);
    m_TypeHooksBeforeAdd[typeName].emplace_back(std::move(function), user);
}

void Scene::triggerUpdate()
{
    fire(sceneevents::SCENE_REDRAW, nullptr, this);
}

} // namespace scene
} // namespace qel
