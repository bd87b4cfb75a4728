#pragma once

#include "quarrow/QuarrowExport.h"

#include <array>
#include <vector>

namespace qel {
namespace commands {
namespace diagram {

using Point3 = std::array<double, 3>;

/// A plane through picked points: base and unit normal, both in the frame of the given
/// points. Headless and free of state.
struct QUARROW_EXPORT PlaneFromPoints
{
    Point3 base{{0.0, 0.0, 0.0}};
    Point3 normal{{0.0, 0.0, 0.0}};
    /// False when fewer than three points are given or they all lie on one line.
    bool valid = false;

    /// Three points: the plane through them, normal (P3 - P1) x (P2 - P1) made unit. Four or
    /// more: the least-squares plane through their mean (the direction of least spread),
    /// turned so that it agrees with the three-point normal of the first three points that
    /// do not lie on one line. Every point is multiplied by `factor` first (scene units
    /// from the points' frame: global scaling over measuring).
    static PlaneFromPoints fit(const std::vector<Point3> &points, double factor);
};

} // namespace diagram
} // namespace commands
} // namespace qel
