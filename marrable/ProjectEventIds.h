#pragma once

#include "kernel/main/events/EventHandler.h"

// The project events the history listens to. The project module declares these names in
// its own header; the ids are the same because addEvent hands out one id per pair. They
// live in the history's namespace so that both headers can meet in one file.
namespace qel {
namespace history {
namespace projectevents {

inline const events::EventId PROJECT_LOADED = events::EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_LOADED"));
inline const events::EventId PROJECT_LOADING = events::EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_LOADING"));
inline const events::EventId PROJECT_NEW = events::EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_NEW"));
inline const events::EventId PROJECT_OPENED = events::EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_OPENED"));
inline const events::EventId PROJECT_SAVED = events::EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_SAVED"));
inline const events::EventId PROJECT_SAVING = events::EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_SAVING"));

} // namespace projectevents
} // namespace history
} // namespace qel
