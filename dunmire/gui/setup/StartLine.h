#pragma once

#include "dunmire/DunmireExport.h"

#include <QString>

namespace qel {
namespace gui {
namespace indentation {

class IndentationGUI;

/// The "startindentation" line of the dialog's values:
/// startindentation([static,moving(,plane)],distance,polar stepping,azimuthal stepping,
/// polar start,polar end,azimuthal start,azimuthal end,[x,y,z],kind,size,offset,parallel,
/// direction stepping,direction start,direction end). Angles in degrees and lengths as
/// shown (the command converts them). Element names come from scan files and foreign
/// projects: each is quoted where it could change the arguments. Numbers in the general
/// form with six significant digits and "." whatever the locale.
DUNMIRE_EXPORT QString startIndentationLine(const IndentationGUI &dialog);

} // namespace indentation
} // namespace gui
} // namespace qel
