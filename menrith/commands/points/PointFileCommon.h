#pragma once

#include "menrith/MenrithExport.h"

#include <QString>

namespace qel {
namespace commands {
namespace trajectory {
namespace pointfiles {

/// The two point-file commands' file-name check.
extern MENRITH_EXPORT const char *const Category; ///< "Trajectory"

enum class Suffix { None, Text, Binary };
/// The file name's ending, compared case-sensitively.
MENRITH_EXPORT Suffix suffixOf(const QString &fileName);

} // namespace pointfiles
} // namespace trajectory
} // namespace commands
} // namespace qel
