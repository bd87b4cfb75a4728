/*
 * Ties the undo history to element lifetime: the constructor subscribes to the deletion event and
 * the destructor unsubscribes, so the event manager keeps no callback into a destroyed observer.
 */
#include "ostrel/history/SceneUndoObserver.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "ostrel/scene/SceneEvents.h"

namespace qel {
namespace scene {

SceneUndoObserver::SceneUndoObserver()
{
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::scene::SCENE_ELEMENT_DELETED, this,
                                                                 &SceneUndoObserver::elementDeleted);
}

SceneUndoObserver::~SceneUndoObserver()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void SceneUndoObserver::elementDeleted(qel::main::Event *)
{
    // The event isn't examined: one deletion drops the whole history.
    qel::main::UndoRedoManager::getInstance()->clear();
}

} // namespace scene
} // namespace qel
