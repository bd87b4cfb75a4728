#pragma once

#include "kernel/KernelExport.h"

#include "kernel/math/Box4.h"

namespace qel {
namespace io {
namespace scene {

/// Whether two oriented boxes (centre, size and eight corners in Box4's corner order)
/// overlap: the separating-axis test over the three face directions of each box and
/// their nine cross products. Touching boxes overlap. Each box's directions come from
/// its own edges, so boxes turned against each other are tested exactly; a box that is
/// flat along an axis takes that direction from its other two.
KERNEL_EXPORT bool boxesOverlap(const qel::math::Box4<double> &first, const qel::math::Box4<double> &second);

} // namespace scene
} // namespace io
} // namespace qel
