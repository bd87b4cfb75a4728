#pragma once

#include "ostrel/mesh/MeshPoint3.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace qel {
namespace fittingtools {
namespace geometry {

/// Finds a known point within a tolerance of a new one: points are kept in cubic cells as
/// wide as the tolerance, so a look-up reads the 27 cells around the point, whatever the
/// number of points. Not thread-safe; the caller owns it.
class NearPoints
{
public:
    static constexpr std::size_t None = std::size_t(-1);

    /// A tolerance that is not above 0 (or not finite) merges exactly equal points only.
    explicit NearPoints(double tolerance);

    /// The index given with the first known point within the tolerance of p (the nearest
    /// when several are), None when there is none.
    std::size_t find(const qel::scene::Point3d &p) const;
    void insert(const qel::scene::Point3d &p, std::size_t index);

private:
    struct Entry
    {
        qel::scene::Point3d point;
        std::size_t index;
    };

    std::int64_t cellOf(double coordinate) const;
    static std::uint64_t key(std::int64_t x, std::int64_t y, std::int64_t z);

    double m_Tolerance;
    std::unordered_map<std::uint64_t, std::vector<Entry>> m_Cells;
};

} // namespace geometry
} // namespace fittingtools
} // namespace qel
