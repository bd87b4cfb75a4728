#pragma once

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

#include <QString>

namespace qel {
namespace commands {
namespace scene {

/// Ends a scene command failed: one log line of level in the command's category, then
/// qel::Exception with the same text, so that a script line fails and its console line
/// says why (the processor or the waiting script reports it).
[[noreturn]] inline void refuse(const char *category, const QString &text, int level = qel::log::Warning)
{
    QEL_LOG(level, category, "%s", qPrintable(text));
    QEL_THROW(text);
}

} // namespace scene
} // namespace commands
} // namespace qel
