/*
 * Deletes scene elements by name and clears away what depends on them. The delete actions do not
 * remove anything themselves: they ask the user, then send a script line, so both ways end in
 * execute(). That claims the structure change, resolves the name and hands one element, or each
 * selected one, to removeElement(), which drops dependent points and lines before the element and
 * then rescales what remains. Focus changes and the structure lock events together decide whether
 * the actions are usable, through m_StructureLocked.
 */
#include "ostrel/commands/RemoveSceneElement.h"
#include "ostrel/commands/StructureRefusal.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/elements/SceneCoordinateSystem.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SceneLocker.h"

#include <QIcon>
#include <QKeySequence>
#include <QMessageBox>
#include <QSettings>

#include <cmath>
#include <set>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/removesceneelement";
// A function rather than a constant, because translators are not yet installed when static objects
// are initialised.
QString nameName() { return RemoveSceneElement::tr("name"); }

using qel::scene::Scene;
using qel::scene::SceneElement;

/// The element and every element below it.
std::set<const SceneElement *> subtreeOf(const SceneElement *element)
{
    std::set<const SceneElement *> subtree;
    // A list of elements still to visit replaces recursion, so a deep tree cannot exhaust the call
    // stack. The resulting set holds plain pointers for lookups and keeps nothing alive.
    std::vector<const SceneElement *> open{element};
    while (!open.empty()) {
        const SceneElement *current = open.back();
        open.pop_back();
        // A child list that leads back up (a broken tree) must not make the walk endless.
        if (!current || !subtree.insert(current).second)
            continue;
        for (const SceneElement::Handle &child : current->getChilds())
            open.push_back(child.get());
    }
    return subtree;
}

/// Translation entries times the ratio, w back to one; rotations stay.
SceneElement::Matrix rescaled(SceneElement::Matrix m, double ratio)
{
    // A ratio of 0.5 turns the translation (4, 2, 0) into (2, 1, 0).
    m[12] *= ratio;
    m[13] *= ratio;
    m[14] *= ratio;
    m[15] = 1.0;
    return m;
}
} // namespace

const char *const RemoveSceneElement::CommandName = "removesceneelement";
bool RemoveSceneElement::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&RemoveSceneElement::create);

qel::main::Command *RemoveSceneElement::create()
{
    return new RemoveSceneElement();
}

RemoveSceneElement::RemoveSceneElement()
    : SceneCommand(new qel::main::CommandDescriptor(tr("Deletes a scene element"), QString::fromLatin1(CommandName)),
                   new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Element"), 30,
                                                       QString::fromLatin1(CommandName), tr("Delete active element"),
                                                       QIcon(QStringLiteral(":/ostrel/image/delete.png"))))
{
    // At this point the tool bar entry is the sole descriptor. Setting the shortcut on it alone
    // matters, since Qt treats a shortcut shared by two active actions as ambiguous and triggers
    // neither.
    qel::main::CommandGUIDescriptor *tool = getCommandGUIDescriptors().front();
    tool->setShortcut(QKeySequence(Qt::SHIFT + Qt::Key_Delete));
    addCommandGUIDescriptor(new qel::main::CommandGUIDescriptor(
        qel::main::CommandGUIDescriptor::ContextMenu, QStringLiteral("scenetree"), 30, QString::fromLatin1(CommandName),
        tr("Delete active element"), QIcon(QStringLiteral(":/ostrel/image/delete.png"))));
    // Runs after both descriptors are added, so the tool bar and the context menu open the same
    // question.
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        descriptor->setGUIOpenFunction([this] { useSelectedElement(); });

    qel::main::ParameterSet set(0);
    set.addParameter(new qel::main::Parameter<QString>(nameName(), tr("Name of an element"), QString(), true));
    addParameterSet(set);

    disableActions();
    // A fresh instance starts from the lock the scene has now.
    if (qel::scene::GlobalScene::exists())
        m_StructureLocked = qel::scene::GlobalScene::get()->isStructureLocked();
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_LOCKED, this,
                                  &RemoveSceneElement::structureLockChanged);
    events->registerEventFunction(qel::events::scene::SCENE_STRUCTURE_UNLOCKED, this,
                                  &RemoveSceneElement::structureLockChanged);
    // Brings the actions in line with the focus and lock found at construction, as no event will
    // report those.
    focusChanged();
}

RemoveSceneElement::~RemoveSceneElement()
{
    // Without this the event manager would keep callbacks into a destroyed object.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

// Greys out the actions but leaves the command itself enabled, so a script can still delete an
// element by name when nothing has the focus.
void RemoveSceneElement::disableActions()
{
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors())
        descriptor->enableQAction(false);
}

void RemoveSceneElement::structureLockChanged(qel::main::Event *event)
{
    if (!event || !event->getData())
        return;
    // One handler serves both lock events; the bool they carry decides, not which event came.
    m_StructureLocked = *static_cast<bool *>(event->getData());
    if (m_StructureLocked)
        disableCommand(true);
    else
        focusChanged();
}

void RemoveSceneElement::focusChanged()
{
    // A focus change must not re-enable the command during a lock. Unlocking calls this method
    // again, which then judges the element focused at that moment.
    if (m_StructureLocked)
        return;
    if (m_FocusedElement && m_FocusedElement->getTypeName() != qel::scene::SceneCoordinateSystem::TypeName)
        disableCommand(false);
    else
        disableActions();
}

void RemoveSceneElement::useSelectedElement()
{
    SceneElement *focused = m_FocusedElement;
    if (!focused)
        return;
    // The name is taken before the question is shown. The dialog runs its own event loop, so the
    // focus may move meanwhile, and the deletion must still hit the element the user was asked
    // about.
    const QString name = focused->getName();
    if (qelSettings()->value(QStringLiteral("settings/minorsecurityquestions"), 1).toBool()) {
        // No is the default button, so pressing Enter by habit deletes nothing.
        const QMessageBox::StandardButton answer = QMessageBox::question(
            nullptr, tr("Delete element"), tr("Are you sure you want delete the element with name '%1'?").arg(name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // The name is one quoted argument: separators in it cannot change what runs.
    qel::main::Overseer::getInstance()->executeNativeCommand(
        qel::main::ScriptLine::build(QString::fromLatin1(CommandName), {name}));
}

void RemoveSceneElement::execute()
{
    // Kept in a local variable so that it lasts until execute() returns or a refusal throws,
    // across all removals of a multiple selection.
    const auto structureChange = claimStructureChange(Category, QString::fromLatin1(CommandName));
    qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0) {
        refuse(Category, QStringLiteral("Invalid parameterset specified!"));
    }
    QString name;
    if (!parameters.read(nameName(), name)) {
        refuse(Category, tr("Parameter failure"));
    }
    const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
    const Scene::Handle element = scene->getSceneElement(name);
    if (!element) {
        refuse(Category, tr("Sceneelement '%1' not found").arg(name));
    }
    if (element->getTypeName() == qel::scene::MultipleElementsSelection::TypeName) {
        // The list is copied before the empty selection is announced, since afterwards the scene
        // could no longer tell what was selected. Its handles also keep the elements alive through
        // the loop. A refusal for one element throws out of the loop: those before it are already
        // removed, those after it stay.
        const Scene::HandleList selected = scene->getSelectedElements();
        Scene::HandleList nothing;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENTS_SELECTION, &nothing,
                                                          nullptr);
        for (const Scene::Handle &each : selected)
            removeElement(*scene, each.get());
        return;
    }
    removeElement(*scene, element.get());
}

void RemoveSceneElement::removeSelectedPointsToo(Scene &scene, SceneElement *element)
{
    // Points on the element or on anything below it: the scene removes the whole subtree.
    const std::set<const SceneElement *> subtree = subtreeOf(element);
    // Collected first and removed in a second loop, because removing a point while walking the
    // selected points could invalidate the iteration.
    std::vector<Scene::PointHandle> doomed;
    for (const Scene::PointHandle &point : scene.getSelectedPoints())
        if (point && subtree.count(point->getElement()))
            doomed.push_back(point);
    for (const Scene::PointHandle &point : doomed)
        scene.removeSelectedPoint(point);
}

void RemoveSceneElement::removeLinesToo(Scene &scene, SceneElement *element)
{
    const std::set<const SceneElement *> subtree = subtreeOf(element);
    std::vector<Scene::Handle> doomed;
    for (const Scene::Handle &candidate : scene.getElementList()) {
        if (!candidate || candidate->getTypeName() != qel::scene::LinesSceneElement::TypeName)
            continue;
        // A line inside the subtree goes with it anyway.
        if (subtree.count(candidate.get()))
            continue;
        // The cast relies on the type name check above; no other element type gets this far.
        const auto *line = static_cast<const qel::scene::LinesSceneElement *>(candidate.get());
        for (const qel::scene::LinesSceneElement::PointHandle &point : line->getPoints()) {
            if (point && subtree.count(point->getElement())) {
                doomed.push_back(candidate);
                // One point in the subtree is enough. Without the break, a line with two such
                // points would be listed, and removed, twice.
                break;
            }
        }
    }
    for (const Scene::Handle &line : doomed)
        scene.removeElement(line);
}

void RemoveSceneElement::removeElement(Scene &scene, SceneElement *element)
{
    if (!element)
        return;
    // Holds a reference for the whole call, so the element stays valid while the scene lets go of
    // it.
    const Scene::Handle keep(element);
    // The three refusals come before the first change, so a refused element leaves its points, its
    // lines and the scene as they were.
    if (element->isInternal()) {
        refuse(Category, QStringLiteral("'%1' is an internal node, you cannot remove it").arg(element->getName()));
    }
    // The scene keeps its root (the coordinate system) and its selection node: the line
    // fails instead of passing with nothing removed.
    if (element == scene.getRootNode().get())
        refuse(Category, QStringLiteral("'%1' is the scene's root, which cannot be removed").arg(element->getName()));
    if (element == scene.getSelectionNode().get())
        refuse(Category,
               QStringLiteral("'%1' is the scene's selection node, which cannot be removed").arg(element->getName()));
    // Both helpers walk the element's children to find what depends on it, so they must run while
    // the subtree is still in place.
    removeSelectedPointsToo(scene, element);
    removeLinesToo(scene, element);

    const double before = scene.getGlobalScalingFactor();
    scene.removeElement(element);

    // Held to the end of the function, so the factor and the matrices derived from it are handled
    // under one lock.
    qel::scene::SceneLocker locker(&scene, qel::scene::SceneLocker::DATA);
    const double after = scene.getGlobalScalingFactor();
    // A factor of 0 or one that is not finite would move every element to nowhere.
    if (!std::isfinite(before) || !std::isfinite(after) || before == 0.0 || after == 0.0)
        return;
    // Stored translations contain the scaling factor. If it goes from 2 to 3, the ratio is 1.5 and
    // a stored 4 becomes 6; divided by its factor, each gives 2, so the element keeps its real
    // place.
    const double ratio = after / before;
    for (const Scene::Handle &each : scene.getElementList()) {
        if (!each)
            continue;
        // Transform and origin are separate matrices with separate permissions, so an element may
        // have both, one or neither rescaled.
        if (each->isTransformable())
            each->setTransformMatrix(rescaled(each->transformMatrix(), ratio));
        if (each->isOriginChangeable())
            each->setOrigin(rescaled(*each->getOrigin(), ratio));
    }
}

} // namespace scene
} // namespace commands
} // namespace qel
