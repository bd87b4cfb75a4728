#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the "Collision" events. Inline variables: every library that includes this header
// sees the same values, set when the library is loaded.
namespace qel {
namespace events {
namespace collision {

inline const EventId ALLTIMESTEPS_DELETED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("ALLTIMESTEPS_DELETED"));
/// A model got new groups; data: that model's CollisionGroups* (never the controller's map),
/// sender: the model.
inline const EventId COLLISIONGROUPS_CHANGED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISIONGROUPS_CHANGED"));
inline const EventId COLLISIONGROUPS_DATA_CHANGED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISIONGROUPS_DATA_CHANGED"));
inline const EventId COLLISIONGROUPS_REMOVED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISIONGROUPS_REMOVED"));
/// A group is being destroyed (members still valid); sender: the group.
inline const EventId COLLISIONGROUP_DELETED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISIONGROUP_DELETED"));
/// A group's normal or side changed; sender: the group.
inline const EventId COLLISIONGROUP_NORMAL_CHANGED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISIONGROUP_NORMAL_CHANGED"));
/// A group was renamed; data: the previous name (QString*), sender: the group.
inline const EventId COLLISIONGROUP_RENAMED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISIONGROUP_RENAMED"));
/// Automatic detection switched; data: bool*.
inline const EventId COLLISION_ACTIVATION_CHANGED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISION_ACTIVATION_CHANGED"));
inline const EventId COLLISION_APPEARANCE_CHANGED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISION_APPEARANCE_CHANGED"));
inline const EventId COLLISION_OVERLAY_CHANGED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISION_OVERLAY_CHANGED"));
inline const EventId COLLISION_TIMET_CHANGED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("COLLISION_TIMET_CHANGED"));
inline const EventId DETECT_COLLISION = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("DETECT_COLLISION"));
inline const EventId LOCK_COLLISIONTOOLS = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("LOCK_COLLISIONTOOLS"));
inline const EventId OPEN_COLLISION_GUI = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("OPEN_COLLISION_GUI"));
inline const EventId SHOW_COLLISIONGROUP = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("SHOW_COLLISIONGROUP"));
inline const EventId TIMESTEP_DELETED = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("TIMESTEP_DELETED"));
inline const EventId UNLOCK_COLLISIONTOOLS = EventHandler::addEvent(QStringLiteral("Collision"), QStringLiteral("UNLOCK_COLLISIONTOOLS"));

} // namespace collision
} // namespace events
} // namespace qel
