#pragma once

#include "ostrel/OstrelExport.h"

namespace qel {
namespace scene {

/// Draws the local z = 0 plane of the current matrix as a 2000 x 2000 grid of 10-unit
/// cells with its normal as a thicker 100-unit line, unlit and leaving the GL state as
/// it found it. Colours are red, green, blue from 0 to 1.
OSTREL_EXPORT void glDrawPlaneGrid(const float gridColor[3], const float normalColor[3]);

} // namespace scene
} // namespace qel
