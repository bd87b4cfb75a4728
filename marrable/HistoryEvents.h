#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the "History" events. Inline variables: every library that includes this header
// sees the same values, set when the library is loaded.
namespace qel {
namespace events {
namespace history {

/// A savepoint was appended to the list; data: the Savepoint.
inline const EventId SAVEPOINT_NEW = EventHandler::addEvent(QStringLiteral("History"), QStringLiteral("SAVEPOINT_NEW"));
/// A savepoint left the list (still alive during the event); data: the Savepoint.
inline const EventId SAVEPOINT_REMOVE = EventHandler::addEvent(QStringLiteral("History"), QStringLiteral("SAVEPOINT_REMOVE"));
/// A savepoint is restored; data: QSet<QString> of type names or null for every type,
/// second pointer: the Savepoint.
inline const EventId SAVEPOINT_RESTORE = EventHandler::addEvent(QStringLiteral("History"), QStringLiteral("SAVEPOINT_RESTORE"));

} // namespace history
} // namespace events
} // namespace qel
