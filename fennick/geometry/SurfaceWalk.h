#pragma once

#include "fennick/FennickExport.h"
#include "fennick/geometry/PlaneCut.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace qel {
namespace fittingtools {
namespace geometry {

/// Index of the cut point nearest to p (Euclidean; the first of equally near points),
/// or -1 when there is none.
FENNICK_EXPORT long nearestPoint(const std::vector<Point3d> &points, const Point3d &p);

/// Walks along a plane cut from point to point: each step goes to the nearest point not
/// yet visited (the first met during the cut among equally near ones). A step longer than
/// the gap is taken only when the mesh connects the two points (a shared face, a face and
/// its neighbour, or two faces with a common neighbour, through face-face adjacency);
/// otherwise the walk ends.
///
/// The visited points are shared by the walks of one cut: the second walk cannot reuse the
/// first one's points. Nearest points come from a uniform grid over the cut points (rings
/// of cells around the current one, a plain scan once the rings would cover more cells
/// than there are points left), so a step costs about the points near it; the results
/// equal a scan of every point in order. Not thread-safe; the cut must outlive the walker.
class FENNICK_EXPORT SurfaceWalker
{
public:
    /// Reports the visited share of all cut points (0 to 100) after each step.
    using Progress = std::function<void(int percent)>;

    SurfaceWalker(const PlaneCut &cut, double gap);
    ~SurfaceWalker();
    SurfaceWalker(const SurfaceWalker &) = delete;
    SurfaceWalker &operator=(const SurfaceWalker &) = delete;

    void markVisited(long index);
    void unmarkVisited(long index);
    bool isVisited(long index) const;

    /// Walks from `start` (already in the chain) until it reaches `target`, runs out of
    /// acceptable points or is aborted (polled once per step). The target, once reached,
    /// is appended and taken out of the visited points again. Returns the chain of point
    /// indices, start first.
    std::vector<long> walk(long start, long target, const std::atomic<bool> *abort, const Progress &progress);

    /// The nearest unvisited point to `from` (index), -1 when every point is visited.
    long nearestUnvisited(long from) const;
    /// Whether the mesh connects the two cut points (see the class comment).
    bool connected(long a, long b) const;

private:
    struct Grid;

    const PlaneCut &m_Cut;
    double m_Gap;
    std::vector<char> m_Visited;
    std::size_t m_VisitedCount = 0;
    std::unique_ptr<Grid> mp_Grid;
};

/// The length of a polyline through the points in order.
FENNICK_EXPORT double polylineLength(const std::deque<Point3d> &points);

} // namespace geometry
} // namespace fittingtools
} // namespace qel
