#pragma once

#include "kernel/util/Logger.h"
#include "menrith/MenrithExport.h"

#include <QString>

namespace qel {
namespace commands {
namespace trajectory {

/// Ends a trajectory command failed: one log line of level in the category "Trajectory",
/// then qel::Exception with the same text (the processor or the waiting script reports it).
[[noreturn]] MENRITH_EXPORT void refuse(const QString &text, int level = qel::log::Warning);
/// refuse("Parameter failure") as a notice.
[[noreturn]] MENRITH_EXPORT void parameterFailure();

} // namespace trajectory
} // namespace commands
} // namespace qel
