#pragma once

#include "kernel/main/events/EventHandler.h"

// Ids of the project library's "Project" events, declared here once for every module that
// fires or answers them (the project library itself, the history, the collision,
// trajectory and indentation modules): the history cannot link the project library, which
// sits above it, so the ids live with the framework's event registry. The project module
// registers the category (EventHandler::registerEventTypes) when it is created; until
// then EventHandler::isCategoryRegistered("Project") is false and nobody answers.
//
// Inline variables: every library that includes this header sees the same values, set
// when the library is loaded (addEvent hands out one id per pair).
//
//   event            data                          second pointer        waited on
//   PROJECT_NEW      none                          none                  no
//   PROJECT_OPENED   the archive (io::VyrTarFile)  none                  yes
//   PROJECT_LOADING  the archive                   new root element/null yes
//   PROJECT_LOADED   the file name (QString)       none                  no
//   PROJECT_SAVING   the archive                   none                  yes
//   PROJECT_SAVED    the file name (QString)       none                  no
namespace qel {
namespace events {
namespace project {

inline const EventId PROJECT_LOADED = EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_LOADED"));
inline const EventId PROJECT_LOADING = EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_LOADING"));
inline const EventId PROJECT_NEW = EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_NEW"));
inline const EventId PROJECT_OPENED = EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_OPENED"));
inline const EventId PROJECT_SAVED = EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_SAVED"));
inline const EventId PROJECT_SAVING = EventHandler::addEvent(QStringLiteral("Project"), QStringLiteral("PROJECT_SAVING"));

/// The category name, for EventHandler::registerEventTypes.
inline const QString &categoryName()
{
    static const QString name = QStringLiteral("Project");
    return name;
}

} // namespace project
} // namespace events
} // namespace qel
