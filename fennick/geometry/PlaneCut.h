#pragma once

#include "fennick/FennickExport.h"

#include "ostrel/mesh/CMeshO.h"

#include <atomic>
#include <vector>

namespace qel {
namespace fittingtools {
namespace geometry {

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::Point3d;

/// Where a plane crosses a mesh's edges.
struct PlaneCut
{
    /// The distinct crossing points, in the order in which they were first met.
    std::vector<Point3d> points;
    /// Per point (same index): the faces on whose boundary it was recorded, in the order
    /// recorded. A face is recorded for both of its crossing points when at least one of
    /// them is new, and not at all when both were met before.
    std::vector<std::vector<const CFaceO *>> faces;
};

/// Cuts the mesh with the plane {p : n . p = d} (n of any non-zero length). A vertex is
/// below when (n . p - d) / |n| < 0; a vertex on the plane is not below. Faces with one or
/// two vertices below give two crossing points each, on the edges from the lone vertex.
/// Deleted faces are skipped. Polls abort once per face in both passes and returns what
/// it has when asked to stop. An edge's crossing is computed alike for both its faces, and
/// a crossing within mergeTolerance(mesh) of a known point is that point, so no two points
/// of a cut lie closer than the tolerance; known points are found through a grid of cells
/// as wide as the tolerance, so the cost grows with the faces, not with the points met.
FENNICK_EXPORT PlaneCut cutMesh(const CMeshO &mesh, const Point3d &n, double d, const std::atomic<bool> *abort);

/// The share of the model's size within which crossing points are one point.
constexpr double MergeFraction = 1e-9;
/// MergeFraction of the diagonal of the box around the mesh's vertices (finite ones, not
/// deleted); 0 for a mesh without any.
FENNICK_EXPORT double mergeTolerance(const CMeshO &mesh);

} // namespace geometry
} // namespace fittingtools
} // namespace qel
