#pragma once

#include "dunmire/DunmireExport.h"

namespace qel {
namespace commands {
namespace trajectory {
class RunTearDown;
}
} // namespace commands
namespace collision {
class CollisionHandler;
}
namespace indentation {

/// Takes the scene and the collision module for an indentation computation: waits until
/// the "DetectCollision" pool is idle, fires "LOCK_COLLISIONTOOLS", disables
/// "activatecollision", pushes the collision switches off, fires "SETTINGS_LOCKED", takes
/// the scene's transform and structure locks and the collision controller's lock and
/// starts the face-collision threads. Each step pushes its release onto tearDown as soon as
/// it is done, so whatever way the caller leaves (refusal, abort, exception) everything is
/// given back in exactly the reverse order; the last release pushed stops the handler's
/// group workers (handler may be null).
///
/// Thread: the computing command's thread; tearDown belongs to that thread too.
DUNMIRE_EXPORT void lockDownForComputation(qel::commands::trajectory::RunTearDown &tearDown,
                                           qel::collision::CollisionHandler *handler);

} // namespace indentation
} // namespace qel
