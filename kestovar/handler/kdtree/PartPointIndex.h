#pragma once

#include "kestovar/KestovarExport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qel {
namespace scene {
class CMeshO;
class CVertexO;
} // namespace scene
namespace collision {
namespace handler {
namespace kdtree {

/// A static kd-tree over the live vertices of one part in the part's own coordinates,
/// built once; a pass queries it through the matrix that takes the moved part into the
/// partner's coordinates, so a partner that moves needs no new tree. Queries are const
/// and may run on several threads at once.
class KESTOVAR_EXPORT PartPointIndex
{
public:
    /// The cells of a grid over the part (its own coordinates) that some point within a
    /// radius of one of its vertices falls into, one bit each. A point whose cell is not
    /// marked has no vertex within the radius, so its search can be skipped: most vertices
    /// a pass looks up lie near the partner's octree leaves but not near its vertices.
    /// Read-only once made; the grid holds at most MaxCells cells (coarser cells then).
    class Reach
    {
    public:
        static constexpr std::size_t MaxCells = std::size_t(1) << 25;

        Reach(const std::vector<std::array<double, 3>> &points, double radius);
        double radius() const { return m_Radius; }
        /// False only when no vertex lies within the radius of q (a NaN: false).
        bool mayHold(const double q[3]) const
        {
            if (m_All)
                return true;
            std::size_t index = 0;
            for (int k = 0; k < 3; ++k) {
                const double x = (q[k] - m_Origin[k]) * m_Scale;
                if (!(x >= 0.0 && x < double(m_Cells[k])))
                    return false;
                index = index * m_Cells[k] + std::size_t(x);
            }
            return (m_Bits[index >> 6] >> (index & 63)) & 1u;
        }

    private:
        /// The index of the cell holding coordinate t along axis k (may lie outside).
        double cellOf(int k, double t) const { return (t - m_Origin[k]) * m_Scale; }

        /// Set for a radius that is no finite number: nothing is ruled out.
        bool m_All = false;
        double m_Radius;
        double m_Origin[3] = {0.0, 0.0, 0.0};
        double m_Scale = 1.0;
        std::size_t m_Cells[3] = {0, 0, 0};
        std::vector<std::uint64_t> m_Bits;
    };

    explicit PartPointIndex(qel::scene::CMeshO &mesh);
    ~PartPointIndex();
    PartPointIndex(const PartPointIndex &) = delete;
    PartPointIndex &operator=(const PartPointIndex &) = delete;

    /// The vertices within radius of q (model coordinates), unsorted, into found. With a
    /// reach of the same radius, points it rules out are answered without a search.
    void within(const double q[3], double radius, std::vector<qel::scene::CVertexO *> &found,
                std::vector<std::pair<unsigned int, double>> &scratch, const Reach *reach = nullptr) const;
    /// The reach of this index for the radius, made on first request and kept for the two
    /// radii asked for last (any thread; the caller keeps its copy for its queries).
    std::shared_ptr<const Reach> reach(double radius) const;
    std::size_t size() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
