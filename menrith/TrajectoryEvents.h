#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the "Trajectory" events. Inline variables: every library that includes this header
// sees the same values, set when the library is loaded.
namespace qel {
namespace events {
namespace trajectory {

/// A triangle run ended; the event is a NewAdvancedPathEvent pointing into the command.
inline const EventId ADVANCEDPATH_AVAILABLE = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("ADVANCEDPATH_AVAILABLE"));
/// An advanced result changed; data and sender: the result.
inline const EventId ADVANCEDPOINTS_CHANGED = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("ADVANCEDPOINTS_CHANGED"));
/// The shown step of an advanced result changed; data: quint64*, the step.
inline const EventId ADVANCEDPOSITION_CHANGED = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("ADVANCEDPOSITION_CHANGED"));
inline const EventId MODE_CHANGED = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("MODE_CHANGED"));
/// A simple run ended; the event is a NewPathEvent pointing into the command.
inline const EventId PATH_AVAILABLE = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("PATH_AVAILABLE"));
inline const EventId PATH_CALCULATION_STARTED = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("PATH_CALCULATION_STARTED"));
/// A simple result changed; data and sender: the result.
inline const EventId POINTS_CHANGED = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("POINTS_CHANGED"));
/// The shown step of a simple result changed; data: quint64*, the step.
inline const EventId POSITION_CHANGED = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("POSITION_CHANGED"));
/// A trajectory group's members changed; data: its proper-motion map, sender: the group.
inline const EventId PROPERMOTIONMAP_CHANGED = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("PROPERMOTIONMAP_CHANGED"));
inline const EventId SYNC_CHANGED = EventHandler::addEvent(QStringLiteral("Trajectory"), QStringLiteral("SYNC_CHANGED"));

} // namespace trajectory
} // namespace events
} // namespace qel
