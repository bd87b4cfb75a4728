#pragma once

#include "ostrel/OstrelExport.h"

namespace qel {
namespace scene {

/// Draws a wire sphere of the radius centred at the origin of the current modelview
/// matrix: stacks - 1 rings of constant latitude, then `slices` meridians from pole to pole.
OSTREL_EXPORT void drawWireSphere(double radius, int slices, int stacks);

} // namespace scene
} // namespace qel
