#pragma once

#include "kestovar/KestovarExport.h"

#include <array>

namespace qel {
namespace collision {

using TrianglePoint = std::array<double, 3>;
using Triangle = std::array<TrianglePoint, 3>;

/// Whether two triangles share at least one point (touching counts), by Moeller's
/// interval-overlap test in the form without divisions ("A Fast Triangle-Triangle
/// Intersection Test", 1997). The plane normal of the first triangle is normalised when
/// its length is positive; signed distances are compared with zero exactly. Coplanar
/// triangles are decided in the projection onto the axis plane where they are largest,
/// by the edge-edge and point-in-triangle tests of the same paper.
KESTOVAR_EXPORT bool trianglesIntersect(const Triangle &v, const Triangle &u);

} // namespace collision
} // namespace qel
