/*
 * Clears the whole undo history whenever a scene element is deleted, for as long as the observer
 * exists. The constructor subscribes and the destructor unsubscribes, so no event reaches a
 * destroyed observer.
 */
#include "ostrel/SceneUndoObserver.h"

#include "kernel/main/EventManager.h"
#include "kernel/main/UndoRedoManager.h"
#include "ostrel/SceneEvents.h"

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
    qel::main::UndoRedoManager::getInstance()->clear();
}

} // namespace scene
} // namespace qel
