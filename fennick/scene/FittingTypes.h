#pragma once

#include "ostrel/mesh/MeshPoint3.h"

#include <array>
#include <deque>

namespace qel {
namespace scene {
namespace fittingtools {

/// A triangle of three points in a model's own coordinates.
using Triangle3d = std::array<qel::scene::Point3d, 3>;
/// The projected faces a fitting plane keeps, in the order they were taken.
using TriangleQueue = std::deque<Triangle3d>;
/// A polyline's points, in order along the line.
using PointQueue = std::deque<qel::scene::Point3d>;

} // namespace fittingtools
} // namespace scene
} // namespace qel
