/*
 * Puts the scene and the collision module into the state a computation needs and records how to
 * undo it. Every step is followed directly by the push of its release, so an exception in a later
 * step still finds the earlier ones on tearDown. The order of the steps therefore also fixes the
 * order of release.
 */
#include "dunmire/run/CollisionLockdown.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/handler/CollisionHandler.h"
#include "menrith/commands/RunTearDown.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"

#include <QThreadPool>

namespace qel {
namespace indentation {

namespace {
void setActivateCollisionDisabled(bool disabled)
{
    // The command is looked up by name on each call, for disabling and again for enabling; if it
    // isn't registered, nothing happens.
    if (qel::main::Command *command =
            qel::main::ModuleManager::getInstance()->getCommand(QStringLiteral("activatecollision")))
        command->disableCommand(disabled);
}
} // namespace

void lockDownForComputation(qel::commands::trajectory::RunTearDown &tearDown,
                            qel::collision::CollisionHandler *handler)
{
    // The run works on the steps and the handler the passes requested before it use.
    qel::collision::Handler::awaitRequestedPasses();
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->fireEvent(qel::events::collision::LOCK_COLLISIONTOOLS);
    tearDown.push([events] { events->fireEvent(qel::events::collision::UNLOCK_COLLISIONTOOLS); });
    setActivateCollisionDisabled(true);
    tearDown.push([] { setActivateCollisionDisabled(false); });
    qel::collision::Handler *collision = qel::collision::Handler::getInstance();
    collision->pushStateAndDisableCollision();
    tearDown.push([collision] { collision->popState(); });
    events->fireEvent(qel::events::global::SETTINGS_LOCKED);
    tearDown.push([events] { events->fireEvent(qel::events::global::SETTINGS_UNLOCKED); });
    // The scene is fetched once and captured by the releases, so they unlock the very scene that
    // was locked, even if the global one has been replaced meanwhile.
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    scene->transformLock();
    tearDown.push([scene] { scene->transformUnlock(); });
    // Structure changes are refused from here on; one still running is waited for.
    qel::scene::structureholders::beginComputation(*scene);
    tearDown.push([scene] { qel::scene::structureholders::endComputation(*scene); });
    collision->lock();
    tearDown.push([collision] { collision->unLock(); });
    qel::collision::CollisionGroup::allocateFaceCollisionThreads();
    tearDown.push([] { qel::collision::CollisionGroup::deAllocateFaceCollisionThreads(); });
    // Pushed last, so it runs first: workers stop, face-collision threads go, the controller
    // unlocks, the structure and transform locks end, settings unlock, the switches are popped,
    // the command is enabled and the tools unlock. The raw pointer is captured, so the handler
    // must live until tearDown has run.
    if (handler)
        tearDown.push([handler] { handler->stopAnyGlobalCollisionTools(); });
}

} // namespace indentation
} // namespace qel
