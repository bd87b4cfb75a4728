#pragma once

#include "ostrel/OstrelExport.h"

#include <functional>

namespace qel {
namespace scene {

/// Runs draw with a projection in window pixels (origin bottom left, depth 1 to 100) and
/// an identity model-view; both matrices and the viewport are as before afterwards.
OSTREL_EXPORT void drawInPixels(const std::function<void()> &draw);
/// A filled square from (0, 0) to (size, size) in the current colour.
OSTREL_EXPORT void drawFilledSquare(double size);

} // namespace scene
} // namespace qel
