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
/// A savepoint is about to be restored, on the restoring thread before SAVEPOINT_RESTORE;
/// data: a QString a listener sets to why the restore cannot run now (left empty, it
/// may), second pointer: the Savepoint. A listener may wait for brief work here.
inline const EventId SAVEPOINT_RESTORE_CHECK =
    EventHandler::addEvent(QStringLiteral("History"), QStringLiteral("SAVEPOINT_RESTORE_CHECK"));
/// A restore that was checked has ended, restored or refused, on the restoring thread;
/// data: null, second pointer: the Savepoint. What a listener took in the check for the
/// restore's length it gives back here.
inline const EventId SAVEPOINT_RESTORE_END =
    EventHandler::addEvent(QStringLiteral("History"), QStringLiteral("SAVEPOINT_RESTORE_END"));

} // namespace history
} // namespace events
} // namespace qel
