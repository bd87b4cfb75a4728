#pragma once

#include <QString>

namespace qel {
namespace commands {
namespace trajectory {
namespace pointfiles {

/// The two point-file commands' shared refusals and checks (inside the library only).
extern const char *const Category; ///< "Trajectory"

enum class Suffix { None, Text, Binary };
/// The file name's ending, compared case-sensitively.
Suffix suffixOf(const QString &fileName);

/// Logs text as a warning and ends the command failed with it.
[[noreturn]] void refuse(const QString &text);
/// Logs "Parameter failure" as a notice and ends the command failed.
[[noreturn]] void parameterFailure();

} // namespace pointfiles
} // namespace trajectory
} // namespace commands
} // namespace qel
