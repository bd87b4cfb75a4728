/*
 * Provides the commands with which a user works on collision results in the scene: picking a group
 * by one of its faces, hiding or showing collision displays, subordinating selected faces and
 * opening the viewer. Each one waits for the requested detection passes before it acts. Results
 * come from the controller's singleton, while displays are found as child elements of type
 * "Collision" in the scene tree. The hide command also follows the focused element, so that its
 * button shows the present visibility. Refused input ends a command with an exception.
 */
#include "kestovar/commands/display/CollisionDisplayCommands.h"

#include "harrowby/commands/ConsoleText.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/commands/Refusal.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/elements/SceneCollision.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/commands/SetSelectionMode.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QReadLocker>
#include <QSignalBlocker>

#include <functional>
#include <list>

namespace qel {
namespace commands {
namespace collision {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using qel::collision::Handler;
using qel::commands::project::toConsole;
using qel::main::CommandDescriptor;
using qel::main::CommandGUIDescriptor;
using qel::main::Parameter;
using qel::main::ParameterSet;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using qel::scene::collision::SceneCollision;

namespace {

const bool s_SelectRegistered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new SelectCollision(); });
const bool s_HideRegistered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new HideCollision(); });
const bool s_SubordinateRegistered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new SubordinateFaces(); });
const bool s_ViewerRegistered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new ShowCollisionViewer(); });

const QString SelectName = QStringLiteral("selectcollision");
const QString TrajectoryGroupType = QStringLiteral("Trajectorygroup");

/// Every "Collision" element below the element, at any depth.
void collectDisplays(const SceneElement *element, std::list<SceneElement *> &displays)
{
    // The parent is listed before its descendants, and the search also goes on below a display
    // that was found. The list holds plain pointers and does not own the elements.
    for (const SceneElement::Handle &child : element->getChilds()) {
        if (child->getTypeName() == SceneCollision::TypeName)
            displays.push_back(child.get());
        collectDisplays(child.get(), displays);
    }
}

// Looks at direct children only, unlike collectDisplays, and returns the first match in child
// order, or null. A display deeper down is not found, so an element whose grandchild is a display
// counts as having none.
SceneElement *firstDisplayOf(const SceneElement *element)
{
    for (const SceneElement::Handle &child : element->getChilds())
        if (child->getTypeName() == SceneCollision::TypeName)
            return child.get();
    return nullptr;
}

} // namespace

// "selectcollision" ---------------------------------------------------------------------------

SelectCollision::SelectCollision()
    : Command(new CommandDescriptor(QStringLiteral("Select collision"), SelectName),
              new CommandGUIDescriptor(CommandGUIDescriptor::ToolBar,
                                       QCoreApplication::translate("kestovar", "Selection Mode"), 5, SelectName,
                                       QStringLiteral("Select collision"),
                                       QIcon(QStringLiteral(":/kestovar/image/selectcollision.png"))))
{
    m_CommandExecution = InApplicationThread;
    ParameterSet face(0);
    face.addParameter(new Parameter<QString>(QStringLiteral("name"), QCoreApplication::translate("kestovar", "Element name")));
    face.addParameter(new Parameter<unsigned int>(
        QStringLiteral("index"), QCoreApplication::translate("kestovar", "Index of the face find in a collisiongroup")));
    addParameterSet(face);
    // Set 1 serves the tool bar button. Its value is not read in execute; being called with this
    // set is enough to switch the selection mode.
    ParameterSet internal(1);
    internal.addParameter(new Parameter<unsigned int>(QStringLiteral("internal"), QStringLiteral("noDesc")));
    addParameterSet(internal);
    CommandGUIDescriptor *descriptor = getCommandGUIDescriptors().front();
    descriptor->setCheckable(true);
    descriptor->setShortcut(QKeySequence(QStringLiteral("Ctrl+6")));
    // The button goes through the script line instead of calling the command directly. The line
    // carries a single argument, as set 1 takes, whereas set 0 needs a name and an index.
    descriptor->setGUIOpenFunction([]() {
        qel::main::CommandProcessor::getInstance()->executeScriptLine(SelectName + QStringLiteral("(0)"));
    });
}

SelectCollision::~SelectCollision() = default;

void SelectCollision::execute()
{
    qel::collision::Handler::awaitRequestedPasses();
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::main::CommandParameters parameters(*this);
    if (parameters.setId() == 1) {
        // Zero means not registered yet. The mode is registered on first use and its number kept
        // in this command object, so later calls only switch to it.
        if (m_SelectionMode == 0)
            m_SelectionMode = scene->registerSelectionMode(SelectName, qel::scene::Scene::SELECTION_FACE);
        scene->switchSelectionMode(m_SelectionMode);
        return;
    }
    QString name;
    unsigned int index = 0;
    // refuse does not return, so below this point the set is 0 and both values have been read.
    if (parameters.setId() != 0 || !parameters.read(QStringLiteral("name"), name) ||
        !parameters.read(QStringLiteral("index"), index))
        refuse(QStringLiteral("Parameter failure"));
    const SceneElement::Handle element = scene->getSceneElement(name);
    // A cast from null gives null, so an unknown name and an element of another kind both end in
    // the refusal below.
    auto *model = dynamic_cast<SceneVCGModel *>(element.get());
    // An element that is no mesh model has no faces to look up.
    if (!model)
        refuse(QStringLiteral("Element with name '%1' was not found").arg(name));
    const qel::scene::CMeshO &mesh = model->getMeshModel()->m_LoadedMesh;
    // Must come before the face is addressed. With 100 faces, 99 is the last index accepted; a
    // mesh without faces refuses every index.
    if (index >= mesh.face.size())
        refuse(QStringLiteral("Given face index is invalid"));
    const qel::scene::CFaceO *face = &mesh.face[index];
    Handler *controller = Handler::getInstance();
    // The step is read once and used for the search, the message and the display, so all three
    // speak of the same step even if the current one changes meanwhile.
    const size_t t = controller->getCurrentCollisionTimeT();
    CollisionGroups *groups = nullptr;
    try {
        // A name for which the controller throws is treated like one without results: groups stays
        // null, hasStep stays false, and the user gets the message about the missing step instead
        // of the controller's exception.
        groups = controller->getCollisionGroup(name);
    } catch (const qel::Exception &) {
        groups = nullptr;
    }
    // A pass asked for after the wait above appends its step meanwhile: the step list is
    // read under the store's lock, the check for the step included.
    const CollisionGroup *found = nullptr;
    // Kept apart from found because the two cases end differently. A missing step is refused,
    // while a step in which no group contains the face ends the command quietly with nothing
    // shown.
    bool hasStep = false;
    if (groups) {
        QReadLocker lock(groups->getLock());
        if (const CollisionGroups::GroupList *list = groups->getCollisionGroupTimeT(t)) {
            hasStep = true;
            // The search stops at the first group in list order that has the face as a member, so
            // if several contain it, the earliest is shown.
            for (const CollisionGroup *group : *list)
                if (group->isCollisionGroupMember(face)) {
                    found = group;
                    break;
                }
        }
    }
    if (!hasStep)
        refuse(QStringLiteral("Didn't found any collisiongroups for element '%1' in timestep %2").arg(name).arg(t));
    if (found)
        controller->showCollisionGroupInTimeT(found, int(t));
}

// "hidecollision" -------------------------------------------------------------------------------

HideCollision::HideCollision()
    : SceneCommand(new CommandDescriptor(QStringLiteral("Hides collision"), QStringLiteral("hidecollision")),
                   new CommandGUIDescriptor(CommandGUIDescriptor::ToolBar,
                                            QCoreApplication::translate("kestovar", "Element"), 25,
                                            QStringLiteral("hidecollision"), QStringLiteral("Hides collision"),
                                            QIcon(QStringLiteral(":/kestovar/image/hidecollision.png"))))
{
    m_CommandExecution = InApplicationThread;
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")),
                                                    QKeySequence(QStringLiteral("Ctrl+H")));
    addCommandGUIDescriptor(new CommandGUIDescriptor(CommandGUIDescriptor::ContextMenu, QStringLiteral("scenetree"), 5,
                                                     QStringLiteral("hidecollision"), QStringLiteral("Hides collision"),
                                                     QIcon(QStringLiteral(":/kestovar/image/hidecollision.png"))));
    setCheckable(true);
    // Starts disabled, then takes its real state from the element focused at this moment. Without
    // the direct call the button would stay disabled until the focus next changed.
    disableCommand(true);
    focusChanged();
}

HideCollision::~HideCollision()
{
    // The visibility handlers registered in focusChanged name this object as their receiver, so
    // they have to go before it does.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

// Brings the enabled state and check mark in line with the focused element, and moves the
// visibility subscription to that element's display. A checked button means hidden.
void HideCollision::focusChanged()
{
    auto *events = qel::main::EventManager::getInstance();
    // The old subscription is dropped before anything else, since the branches below may return
    // without a new one. Otherwise events of a display that is no longer in focus would keep
    // arriving.
    if (mp_Followed) {
        events->unregisterEventFunction(qel::events::scene::SCENE_ELEMENT_SHOWN, this, mp_Followed);
        events->unregisterEventFunction(qel::events::scene::SCENE_ELEMENT_HIDDEN, this, mp_Followed);
        mp_Followed = nullptr;
    }
    SceneElement *focused = m_FocusedElement;
    // A trajectory group stands for all displays at any depth below it. With three displays of
    // which one is visible the button is unchecked; it is checked once none is visible, which also
    // holds for a group without displays.
    if (focused && focused->getTypeName() == TrajectoryGroupType) {
        std::list<SceneElement *> displays;
        collectDisplays(focused, displays);
        bool anyVisible = false;
        for (SceneElement *display : displays)
            anyVisible = anyVisible || display->isVisible();
        disableCommand(false);
        setChecked(!anyVisible);
        return;
    }
    SceneElement *display = nullptr;
    // A multiple selection is left out on purpose of this condition, so display stays null and the
    // command is disabled, as it is with no focus.
    if (focused && focused->getTypeName() != qel::scene::MultipleElementsSelection::TypeName)
        display = firstDisplayOf(focused);
    if (!display) {
        disableCommand(true);
        setChecked(false);
        return;
    }
    // Remembered because unregistering needs the same display again at the next focus change.
    mp_Followed = display;
    disableCommand(false);
    setChecked(!display->isVisible());
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_SHOWN, this, &HideCollision::visibilityChanged,
                                  display);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_HIDDEN, this, &HideCollision::visibilityChanged,
                                  display);
}

// Updates only the check marks; the enabled state does not depend on visibility. The display is
// looked up anew from the present focus, and an event from any other sender is ignored.
void HideCollision::visibilityChanged(qel::main::Event *event)
{
    SceneElement *focused = m_FocusedElement;
    SceneElement *display = focused ? firstDisplayOf(focused) : nullptr;
    if (!display || event->getSender() != display)
        return;
    const bool hidden = !display->isVisible();
    forEachAction([hidden](QAction *action) {
        // setChecked would emit toggled when the state changes. Blocking the action's signals
        // keeps this update from reaching listeners as if the user had pressed the button.
        const QSignalBlocker blocker(action);
        action->setChecked(hidden);
    });
}

void HideCollision::execute()
{
    qel::collision::Handler::awaitRequestedPasses();
    SceneElement *focused = m_FocusedElement;
    if (!focused)
        return;
    // The whole group gets one common state. If one of three displays is visible, the first run
    // hides all three and the next shows all three; inverting each one separately would keep a
    // mixed state mixed.
    if (focused->getTypeName() == TrajectoryGroupType) {
        std::list<SceneElement *> displays;
        collectDisplays(focused, displays);
        bool anyVisible = false;
        for (SceneElement *display : displays)
            anyVisible = anyVisible || display->isVisible();
        // Needs its own loop: the decision must rest on the visibility of all displays before the
        // first of them is changed.
        for (SceneElement *display : displays)
            display->setVisible(!anyVisible);
        return;
    }
    // The check mark is not touched here; visibilityChanged sets it when the event of the followed
    // display arrives. An element without a display is left alone.
    if (SceneElement *display = firstDisplayOf(focused))
        display->setVisible(!display->isVisible());
}

// "subordinateFaces" -------------------------------------------------------------------------------

SubordinateFaces::SubordinateFaces()
    : Command(new CommandDescriptor(QStringLiteral("Subordinates all selected faces"), QStringLiteral("subordinateFaces")))
{
    m_CommandExecution = InCommandThread;
    // A set without parameters, so the command is called with no arguments.
    addParameterSet(ParameterSet(0, QStringLiteral("Subordinate selected faces")));
}

SubordinateFaces::~SubordinateFaces() = default;

void SubordinateFaces::execute()
{
    qel::collision::Handler::awaitRequestedPasses();
    Handler *controller = Handler::getInstance();
    qel::collision::CollisionGroupsMap *results = controller->getCollisionGroups();
    if (results->empty())
        refuse(QStringLiteral("no scene elements"));
    // One set gathers the selected faces of all models, and a face met twice is kept once. The
    // controller therefore gets a single call for the whole selection instead of one per model.
    qel::collision::FaceSet faces;
    for (const auto &entry : *results) {
        const auto *model = dynamic_cast<const SceneVCGModel *>(entry.first);
        if (!model) {
            // Such an entry has no face selection: reported, left out, the others count.
            QEL_LOG(log::Error, "Collision", "a none scenevcgmodel in allcollisiongroups!?");
            toConsole(QStringLiteral("a none scenevcgmodel in allcollisiongroups!?"));
            continue;
        }
        for (const qel::scene::CFaceO *face : model->getSelectedFaces())
            faces.insert(face);
    }
    // Called even if no face is selected, in which case the controller receives an empty set.
    controller->setSubordinatedFaces(faces);
}

// "showcollisionviewer" ----------------------------------------------------------------------------------

ShowCollisionViewer::ShowCollisionViewer()
    : Command(new CommandDescriptor(QStringLiteral("Shows the collision viewer"), QStringLiteral("showcollisionviewer")),
              new CommandGUIDescriptor(CommandGUIDescriptor::ToolBar, QCoreApplication::translate("kestovar", "Collision"),
                                       90, QStringLiteral("showcollisionviewer"), QStringLiteral("Collision viewer"),
                                       QIcon(QStringLiteral(":/kestovar/image/showcollisiongui.png"))))
{
    m_CommandExecution = InApplicationThread;
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")),
                                                    QKeySequence(QStringLiteral("Ctrl+V")));
    auto *events = qel::main::EventManager::getInstance();
    // The button follows the lock and unlock events of the collision tools. Both functions capture
    // this object and are registered under it as owner, so that the destructor can remove them in
    // one call.
    events->registerEventFunction(qel::events::collision::LOCK_COLLISIONTOOLS,
                                  [this](qel::main::Event *) { disableCommand(true); }, this);
    events->registerEventFunction(qel::events::collision::UNLOCK_COLLISIONTOOLS,
                                  [this](qel::main::Event *) { disableCommand(false); }, this);
}

ShowCollisionViewer::~ShowCollisionViewer()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void ShowCollisionViewer::execute()
{
    qel::collision::Handler::awaitRequestedPasses();
    // The command knows nothing of the viewer itself: it only fires the event, and opening the
    // window is up to whoever has registered for it.
    qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::OPEN_COLLISION_GUI);
}

} // namespace collision
} // namespace commands
} // namespace qel
