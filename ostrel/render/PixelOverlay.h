#pragma once

#include <functional>

namespace qel {
namespace scene {

/// Runs draw with a projection in window pixels (origin bottom left, depth 1 to 100) and
/// an identity model-view; both matrices and the viewport are as before afterwards.
void drawInPixels(const std::function<void()> &draw);
/// A filled square from (0, 0) to (size, size) in the current colour.
void drawFilledSquare(double size);

} // namespace scene
} // namespace qel
