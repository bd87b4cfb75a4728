#pragma once

#include <QString>

namespace qel {
namespace commands {
namespace trajectory {
namespace pointfiles {

/// The two point-file commands' file-name check (inside the library only).
extern const char *const Category; ///< "Trajectory"

enum class Suffix { None, Text, Binary };
/// The file name's ending, compared case-sensitively.
Suffix suffixOf(const QString &fileName);

} // namespace pointfiles
} // namespace trajectory
} // namespace commands
} // namespace qel
