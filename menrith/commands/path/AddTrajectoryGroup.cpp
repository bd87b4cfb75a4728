/*
 * Adds the new group to the scene first and then moves the selected elements under it, all between
 * structureLock and structureUnlock. Only after the unlock do the two events go out, first the new
 * selection, then the reparenting. The menu entry follows the structure events, which switch it
 * off and on.
 */
#include "menrith/commands/path/AddTrajectoryGroup.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>

namespace qel {
namespace commands {
namespace trajectory {

using qel::scene::SceneElement;
namespace sceneevents = qel::events::scene;

const QString AddTrajectoryGroup::CommandName = QStringLiteral("addtrajectorygroup");
bool AddTrajectoryGroup::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AddTrajectoryGroup::create);

qel::main::Command *AddTrajectoryGroup::create()
{
    return new AddTrajectoryGroup();
}

AddTrajectoryGroup::AddTrajectoryGroup()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Adds selected elements to a trajectory group"), CommandName),
              new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu, QStringLiteral("scenetree"),
                                                  100, CommandName, QStringLiteral("Create trajectory group"),
                                                  QIcon(QStringLiteral(":/menrith/image/code-class.png"))))
{
    m_CommandExecution = InApplicationThread;
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(sceneevents::SCENE_STRUCTURE_LOCKED, this, &AddTrajectoryGroup::structureLocked);
    events->registerEventFunction(sceneevents::SCENE_STRUCTURE_UNLOCKED, this, &AddTrajectoryGroup::structureUnlocked);
}

AddTrajectoryGroup::~AddTrajectoryGroup()
{
    // The event manager was given this object's address with its handlers, so they are taken out
    // before the command is gone.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void AddTrajectoryGroup::structureLocked(qel::main::Event *)
{
    disableCommand(true);
}

void AddTrajectoryGroup::structureUnlocked(qel::main::Event *)
{
    disableCommand(false);
}

void AddTrajectoryGroup::execute()
{
    // Held in a local so that the claim lasts to the end of execute, past the unlock and the
    // events.
    const auto structureChange = qel::commands::scene::claimStructureChange("Trajectory", CommandName);
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    scene->structureLock();
    // A copy: adding the group and moving elements may change the selection.
    const SceneElement::HandleList selected = scene->getSelectedElements();
    const SceneElement::Handle group(new qel::scene::trajectory::SceneTrajectoryGroup());
    scene->addElement(group);
    for (const SceneElement::Handle &element : selected) {
        // Null handles and elements that refuse a new parent are passed over: of A, B and C with B
        // fixed, the group gets A and C.
        if (!element || !element->isReparentable())
            continue;
        // Done before addChild, while the path still hangs under its own element, so the group
        // takes the element in without it.
        scene->removeElementSubNodesOfType(element.get(), qel::scene::trajectory::SceneTrianglePath::TypeName);
        group->addChild(element, true);
    }
    scene->structureUnlock();
    // The selection event gets the address of this local list, which is gone when execute returns;
    // a handler that needs it longer has to copy it.
    SceneElement::HandleList selection{group};
    auto *events = qel::main::EventManager::getInstance();
    events->fireEvent(sceneevents::SCENE_ELEMENTS_SELECTION, &selection);
    events->fireEvent(sceneevents::SCENE_ELEMENTS_REPARENTED);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
