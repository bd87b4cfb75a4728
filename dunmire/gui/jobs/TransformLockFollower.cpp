#include "dunmire/gui/jobs/TransformLockFollower.h"

#include "kernel/main/events/EventManager.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

namespace qel {
namespace gui {
namespace indentation {

TransformLockFollower::TransformLockFollower(std::function<void(bool)> reconnect) : m_Reconnect(std::move(reconnect))
{
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_TRANSFORM_LOCKED, this,
                                  &TransformLockFollower::lockChanged);
    events->registerEventFunction(qel::events::scene::SCENE_TRANSFORM_UNLOCKED, this,
                                  &TransformLockFollower::lockChanged);
    m_Reconnect(!transformsLocked());
}

TransformLockFollower::~TransformLockFollower()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

bool TransformLockFollower::transformsLocked()
{
    return qel::scene::GlobalScene::exists() && qel::scene::GlobalScene::get()->isTransformLocked();
}

void TransformLockFollower::lockChanged(const qel::main::Event *)
{
    m_Reconnect(!transformsLocked());
}

} // namespace indentation
} // namespace gui
} // namespace qel
