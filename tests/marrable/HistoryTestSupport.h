#pragma once

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "tests/CapturedLog.h"

#include <QStringList>

#include <memory>

namespace historytest {

/// Captures log records while it lives.
struct CapturedLog : testsupport::CapturedLog
{
    bool contains(const QString &text, int level = -1) const { return sink->contains(text, level); }
};

/// Empties the handler's list and registry.
inline void resetHandler()
{
    qel::history::HistoryHandler *handler = qel::history::HistoryHandler::getInstance();
    handler->clearSavepoints();
    for (const auto &entry : handler->getRegisteredTypes())
        handler->unregisterType(entry.first);
}

/// Names of the handler's savepoints, oldest first.
inline QStringList savepointNames()
{
    QStringList names;
    for (const qel::history::Savepoint *savepoint : qel::history::HistoryHandler::getInstance()->getSavepoints())
        names << savepoint->getName();
    return names;
}

} // namespace historytest
