/*
 * Orders the loose points of a plane cut into chains by stepping repeatedly to the nearest point
 * not yet used. The constructor sorts the points into a grid, nearestUnvisited searches it in
 * growing rings, and connected decides whether a step longer than the gap may be taken. walk ties
 * these together and marks what it uses, and those marks persist between walks. The caller
 * therefore controls what a later walk may use through markVisited and unmarkVisited.
 */
#include "fennick/geometry/SurfaceWalk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace qel {
namespace fittingtools {
namespace geometry {

namespace {

struct CellHash
{
    // Multiplying after each xor makes the order of the indices count. A collision costs only
    // time, as the map still compares whole cells.
    std::size_t operator()(const std::array<std::int64_t, 3> &c) const
    {
        std::uint64_t h = 1469598103934665603ull;
        for (std::int64_t v : c)
            h = (h ^ std::uint64_t(v)) * 1099511628211ull;
        return std::size_t(h ^ (h >> 31));
    }
};

} // namespace

long nearestPoint(const std::vector<Point3d> &points, const Point3d &p)
{
    long best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double distance = Distance(points[i], p);
        // The strict comparison keeps the earlier of two equal distances and passes over a NaN
        // distance, so a list with nothing but those gives -1.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = long(i);
        }
    }
    return best;
}

/// A uniform grid of cell size `cell` over the cut points; cells hold point indices in
/// ascending order. Visited points stay in their cells and are skipped.
struct SurfaceWalker::Grid
{
    using Cell = std::array<std::int64_t, 3>;

    double cell = 0.0;
    Point3d origin;
    bool usable = false;
    std::unordered_map<Cell, std::vector<long>, CellHash> cells;

    Cell cellOf(const Point3d &p) const
    {
        Cell c;
        for (std::size_t i = 0; i < 3; ++i)
            c[i] = std::int64_t(std::floor((p[i] - origin[i]) / cell));
        return c;
    }
};

SurfaceWalker::SurfaceWalker(const PlaneCut &cut, double gap)
    : m_Cut(cut), m_Gap(gap), m_Visited(cut.points.size(), 0), mp_Grid(new Grid)
{
    const std::vector<Point3d> &points = cut.points;
    if (points.empty())
        return;
    Point3d low = points.front(), high = points.front();
    for (const Point3d &p : points) {
        for (std::size_t i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    }
    const Point3d extent = high - low;
    // The cell size divides this extent by four times the root of the point count: 100 points give
    // 40 cells along it. If all points coincide it is 0, the grid stays unusable and searches scan
    // instead.
    const double largest = std::max({extent.x(), extent.y(), extent.z()});
    // The points lie on curves: about as many cells along the largest extent as there are
    // points gives a few points a cell.
    const double cell = largest / std::max(1.0, std::sqrt(double(points.size())) * 4.0);
    // Cell indices must stay far inside 64 bits; otherwise every search scans.
    if (!(cell > 0.0) || !std::isfinite(cell) || largest / cell > 1e12)
        return;
    mp_Grid->cell = cell;
    mp_Grid->origin = low;
    mp_Grid->usable = true;
    mp_Grid->cells.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        mp_Grid->cells[mp_Grid->cellOf(points[i])].push_back(long(i));
}

// Defined here because unique_ptr can only delete Grid where its full definition is known.
SurfaceWalker::~SurfaceWalker() = default;

void SurfaceWalker::markVisited(long index)
{
    // The count changes only when the flag does. nearestUnvisited subtracts it from the number of
    // points, so counting a point twice would wrap that unsigned result.
    if (!m_Visited[std::size_t(index)]) {
        m_Visited[std::size_t(index)] = 1;
        ++m_VisitedCount;
    }
}

void SurfaceWalker::unmarkVisited(long index)
{
    if (m_Visited[std::size_t(index)]) {
        m_Visited[std::size_t(index)] = 0;
        --m_VisitedCount;
    }
}

bool SurfaceWalker::isVisited(long index) const
{
    return m_Visited[std::size_t(index)] != 0;
}

// The index must be valid, and the point itself should be marked visited: otherwise it is its own
// nearest point, at distance 0.
long SurfaceWalker::nearestUnvisited(long from) const
{
    const std::vector<Point3d> &points = m_Cut.points;
    const Point3d &p = points[std::size_t(from)];
    long best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    // Smaller distance first, then the earlier point: the result of a scan in order.
    auto consider = [&](long i) {
        if (m_Visited[std::size_t(i)])
            return;
        const double distance = Distance(points[std::size_t(i)], p);
        if (distance < bestDistance || (distance == bestDistance && i < best)) {
            bestDistance = distance;
            best = i;
        }
    };
    const std::size_t left = points.size() - m_VisitedCount;
    if (left == 0)
        return -1;
    const Grid &grid = *mp_Grid;
    if (grid.usable) {
        const Grid::Cell centre = grid.cellOf(p);
        // Rings 0 and 1 cannot settle the search, since the bound (r - 1) * cell is not above 0
        // for them; after ring 2 a point nearer than one cell is final.
        for (std::int64_t r = 0;; ++r) {
            // Cells in the whole cube up to ring r, per axis. With 10 points left the limit is
            // 144, so sides 1, 3 and 5 (125 cells) are searched, and side 7 (343) gives way to the
            // scan.
            const double side = double(2 * r + 1);
            if (side * side * side > 8.0 * double(left) + 64.0)
                break; // the rings would cost more than a scan
            for (std::int64_t dx = -r; dx <= r; ++dx) {
                for (std::int64_t dy = -r; dy <= r; ++dy) {
                    // Visits only the shell of the cube, as inner cells were read in earlier
                    // rings. Off the x and y faces dz jumps from -r to r: ring 1 reads 8 * 3 + 2 =
                    // 26 cells.
                    const bool faceXY = std::abs(dx) == r || std::abs(dy) == r;
                    for (std::int64_t dz = -r; dz <= r; dz += (faceXY ? 1 : std::max<std::int64_t>(1, 2 * r))) {
                        const auto found = grid.cells.find({centre[0] + dx, centre[1] + dy, centre[2] + dz});
                        if (found == grid.cells.end())
                            continue;
                        for (long i : found->second)
                            consider(i);
                    }
                }
            }
            // Every point outside the rings searched lies at least (r - 1) cells away (one
            // cell of slack for rounding at cell borders); a strictly nearer point found so
            // far cannot be beaten or tied from there.
            if (best >= 0 && bestDistance < double(r - 1) * grid.cell)
                return best;
        }
    }
    // The scan looks at every point again, so the partial result of the rings can be dropped.
    best = -1;
    bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < points.size(); ++i)
        consider(long(i));
    return best;
}

// Reads the face-face adjacency of the mesh, which must be built and match the faces stored in the
// cut.
bool SurfaceWalker::connected(long a, long b) const
{
    const std::vector<const CFaceO *> &facesA = m_Cut.faces[std::size_t(a)];
    const std::vector<const CFaceO *> &facesB = m_Cut.faces[std::size_t(b)];
    for (const CFaceO *fb : facesB) {
        for (const CFaceO *fa : facesA) {
            if (fa == fb)
                return true;
            for (int j = 0; j < 3; ++j) {
                const CFaceO *na = fa->FFp(j);
                if (na == fb)
                    return true;
                for (int k = 0; k < 3; ++k)
                    if (na != nullptr && na == fb->FFp(k))
                        return true;
            }
        }
    }
    return false;
}

// Does not mark start: the caller has to do so beforehand, or the first step returns to start. The
// target must be unvisited to be found. A walk that stops early still returns its chain, so the
// caller has to check whether the last point is the target.
std::vector<long> SurfaceWalker::walk(long start, long target, const std::atomic<bool> *abort, const Progress &progress)
{
    std::vector<long> chain{start};
    const Point3d &goal = m_Cut.points[std::size_t(target)];
    long current = start;
    for (;;) {
        if (abort && abort->load(std::memory_order_relaxed))
            break;
        const long candidate = nearestUnvisited(current);
        if (candidate < 0)
            break;
        const double distance = Distance(m_Cut.points[std::size_t(candidate)], m_Cut.points[std::size_t(current)]);
        if (distance > m_Gap && !connected(current, candidate))
            break;
        chain.push_back(candidate);
        markVisited(candidate);
        if (m_Cut.points[std::size_t(candidate)] == goal) {
            // Leaves the target free so that another walk over the same cut can end there too.
            unmarkVisited(candidate);
            break;
        }
        // Counts marks from earlier walks as well: 50 of 200 points visited reports 25. The step
        // that reaches the target reports nothing.
        if (progress)
            progress(int(double(m_VisitedCount) / double(m_Cut.points.size()) * 100.0));
        current = candidate;
    }
    return chain;
}

double polylineLength(const std::deque<Point3d> &points)
{
    double length = 0.0;
    // Starting at 1 gives 0 for an empty or single-point line. The points (0,0,0), (3,4,0),
    // (3,4,2) give 5 + 2 = 7.
    for (std::size_t i = 1; i < points.size(); ++i)
        length += Distance(points[i - 1], points[i]);
    return length;
}

} // namespace geometry
} // namespace fittingtools
} // namespace qel
