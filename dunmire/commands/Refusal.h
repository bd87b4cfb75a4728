#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/util/Logger.h"

#include <QString>

namespace qel {
namespace commands {
namespace indentation {

/// Ends an indentation command failed: one log line of the level in the category
/// "Indentation", then qel::Exception with the same text, so that a script line fails
/// and the processor or the waiting script reports it once.
[[noreturn]] DUNMIRE_EXPORT void refuse(const QString &text, int level = qel::log::Warning);

} // namespace indentation
} // namespace commands
} // namespace qel
