/*
 * Stores points in a hash map of grid cells so that a new point can be matched to a known one
 * without comparing it with them all. insert files a point under the key of its cell, and find
 * reads that cell and its neighbours, then decides by true distance. Both rely on cellOf and key
 * giving the same answer for the same coordinate.
 */
#include "fennick/geometry/NearPoints.h"

#include <cmath>
#include <cstring>

namespace qel {
namespace fittingtools {
namespace geometry {

NearPoints::NearPoints(double tolerance) : m_Tolerance(std::isfinite(tolerance) && tolerance > 0.0 ? tolerance : 0.0)
{
}

std::int64_t NearPoints::cellOf(double coordinate) const
{
    if (m_Tolerance == 0.0) {
        // Exact matches only: the coordinate's bits are its cell (-0 and +0 alike).
        const double v = coordinate + 0.0;
        std::int64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }
    // floor, unlike a cast, keeps the cells equally wide across zero: with tolerance 0.5, -0.1
    // falls in cell -1 and 0.1 in cell 0.
    const double cell = std::floor(coordinate / m_Tolerance);
    // Far-off or non-finite coordinates share the border cells: still found, only slower.
    constexpr double Limit = 4.0e18;
    // Written as a negated comparison so that NaN also ends up here; casting it to an integer
    // would be undefined.
    if (!(cell > -Limit))
        return std::int64_t(-Limit);
    if (!(cell < Limit))
        return std::int64_t(Limit);
    return std::int64_t(cell);
}

// Different cells may share a key. That only adds candidates to a bucket, since find checks the
// points themselves.
std::uint64_t NearPoints::key(std::int64_t x, std::int64_t y, std::int64_t z)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::int64_t v : {x, y, z})
        h = (h ^ std::uint64_t(v)) * 1099511628211ull;
    return h;
}

std::size_t NearPoints::find(const qel::scene::Point3d &p) const
{
    const std::int64_t cx = cellOf(p.x()), cy = cellOf(p.y()), cz = cellOf(p.z());
    // Two points within the tolerance differ by at most one cell per axis: with tolerance 0.5, 0.9
    // is in cell 1 and 1.2 in cell 2. Exact mode must stay in its own cell, because neighbouring
    // bit patterns mean nothing there.
    const int reach = m_Tolerance == 0.0 ? 0 : 1;
    std::size_t best = None;
    double bestDistance = 0.0;
    for (int dx = -reach; dx <= reach; ++dx)
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dz = -reach; dz <= reach; ++dz) {
                const auto cell = m_Cells.find(key(cx + dx, cy + dy, cz + dz));
                if (cell == m_Cells.end())
                    continue;
                for (const Entry &entry : cell->second) {
                    const double d = Distance(entry.point, p);
                    const bool within = m_Tolerance == 0.0 ? entry.point == p : d <= m_Tolerance;
                    if (within && (best == None || d < bestDistance)) {
                        best = entry.index;
                        bestDistance = d;
                    }
                }
            }
    return best;
}

void NearPoints::insert(const qel::scene::Point3d &p, std::size_t index)
{
    m_Cells[key(cellOf(p.x()), cellOf(p.y()), cellOf(p.z()))].push_back({p, index});
}

} // namespace geometry
} // namespace fittingtools
} // namespace qel
