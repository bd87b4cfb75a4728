#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the framework's "Global" events. Inline variables: every library that includes
// this header sees the same values, set when the library is loaded.
namespace qel {
namespace events {
namespace global {

inline const EventId SETTINGS_CHANGED = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("SETTINGS_CHANGED"));
inline const EventId SETTINGS_LOCKED = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("SETTINGS_LOCKED"));
inline const EventId SETTINGS_UNLOCKED = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("SETTINGS_UNLOCKED"));
inline const EventId RESET_SETTINGS = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("RESET_SETTINGS"));
inline const EventId KERNEL_IS_ONLINE = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("KERNEL_IS_ONLINE"));
inline const EventId MACRO_STARTED = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("MACRO_STARTED"));
inline const EventId MACRO_STOPPED = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("MACRO_STOPPED"));
inline const EventId UNDO_AVAILABLE = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("UNDO_AVAILABLE"));
inline const EventId UNDO_NOT_AVAILABLE = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("UNDO_NOT_AVAILABLE"));
inline const EventId REDO_AVAILABLE = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("REDO_AVAILABLE"));
inline const EventId REDO_NOT_AVAILABLE = EventHandler::addEvent(QStringLiteral("Global"), QStringLiteral("REDO_NOT_AVAILABLE"));

} // namespace global
} // namespace events
} // namespace qel
