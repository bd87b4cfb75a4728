#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the "Indentation" events. Inline variables: every library that includes this header
// sees the same values, set when the library is loaded. The indentation module registers
// the category while it lives.
namespace qel {
namespace events {
namespace indentation {

/// A run ended, or jobs were cleared or added; no data.
inline const EventId GRIDJOB_DONE = EventHandler::addEvent(QStringLiteral("Indentation"), QStringLiteral("GRIDJOB_DONE"));
/// A worker started a position; data: the grid's position vector, sender: the grid.
inline const EventId POSITION_CALCULATION_STARTED = EventHandler::addEvent(QStringLiteral("Indentation"), QStringLiteral("POSITION_CALCULATION_STARTED"));
/// A position's results are in the job; data: the position vector, sender: the grid.
inline const EventId POSITION_CALCULATION_FINISHED = EventHandler::addEvent(QStringLiteral("Indentation"), QStringLiteral("POSITION_CALCULATION_FINISHED"));
/// A position went back to the queue; data: the position vector, sender: the grid.
inline const EventId POSITION_CALCULATION_UNKNOWN = EventHandler::addEvent(QStringLiteral("Indentation"), QStringLiteral("POSITION_CALCULATION_UNKNOWN"));
/// A result was put into the scene; data: its position vector, sender: the job's grid.
inline const EventId POSITION_CURRENT = EventHandler::addEvent(QStringLiteral("Indentation"), QStringLiteral("POSITION_CURRENT"));

} // namespace indentation
} // namespace events
} // namespace qel
