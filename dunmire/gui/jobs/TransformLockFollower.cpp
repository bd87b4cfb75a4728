/*
 * Turns two scene lock events into one yes-or-no callback; each event makes it ask the scene again
 * instead of relying on which event came.
 */
#include "dunmire/gui/jobs/TransformLockFollower.h"

#include "dunmire/gui/events/EventGuard.h"

#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

namespace qel {
namespace gui {
namespace indentation {

TransformLockFollower::TransformLockFollower(QObject *widget, std::function<void(bool)> reconnect)
    : mp_Events(new EventGuard(widget))
{
    auto follow = [reconnect](const qel::main::Event *) { reconnect(!transformsLocked()); };
    mp_Events->listen(qel::events::scene::SCENE_TRANSFORM_LOCKED, follow);
    mp_Events->listen(qel::events::scene::SCENE_TRANSFORM_UNLOCKED, follow);
    // Sets the starting state, since no event reports a lock taken before the listeners existed.
    reconnect(!transformsLocked());
}

TransformLockFollower::~TransformLockFollower() = default;

bool TransformLockFollower::transformsLocked()
{
    // Without a global scene the transforms count as unlocked.
    return qel::scene::GlobalScene::exists() && qel::scene::GlobalScene::get()->isTransformLocked();
}

} // namespace indentation
} // namespace gui
} // namespace qel
