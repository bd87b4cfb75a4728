#include "kestovar/handler/kdtree/PartPointIndex.h"

#include "ostrel/mesh/CMeshO.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

using qel::scene::CMeshO;
using qel::scene::CVertexO;

namespace {

struct Cloud
{
    std::vector<std::array<double, 3>> points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t k) const { return points[i][k]; }
    template <class Box>
    bool kdtree_get_bbox(Box &) const
    {
        return false;
    }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3, unsigned int>;

} // namespace

struct PartPointIndex::Data
{
    Cloud cloud;
    std::vector<CVertexO *> vertices;
    std::unique_ptr<Tree> tree;
    mutable std::mutex reachMutex;
    mutable std::shared_ptr<const Reach> reach;
    /// The grid of the radius asked for before the newest: passes that also rule vertices
    /// out for a wider radius ask for two in turn.
    mutable std::shared_ptr<const Reach> earlierReach;
};

PartPointIndex::Reach::Reach(const std::vector<std::array<double, 3>> &points, double radius) : m_Radius(radius)
{
    if (!std::isfinite(radius) || radius < 0.0) {
        m_All = true;
        return;
    }
    if (points.empty())
        return;
    double lo[3], hi[3];
    double largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::numeric_limits<double>::max();
        hi[k] = -std::numeric_limits<double>::max();
    }
    for (const auto &p : points)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
            largest = std::max(largest, std::abs(p[k]));
        }
    if (!std::isfinite(largest)) {
        m_All = true;
        return;
    }
    // A little more than the radius: the search keeps points a hair beyond it, and the
    // cells of the bounds are found in rounded arithmetic. A point within the radius of a
    // vertex lies in the cube of this half width around it, and as the cell index grows
    // with the coordinate, its cell is one the cube's corners span.
    const double reach = radius * (1.0 + 1e-9) + 1e-12 * (largest + 1.0);
    double extent = 0.0;
    for (int k = 0; k < 3; ++k) {
        m_Origin[k] = lo[k] - reach;
        extent = std::max(extent, hi[k] + reach - m_Origin[k]);
    }
    double cell = radius > 0.0 ? radius : extent / 1024.0;
    if (!(cell > 0.0))
        cell = 1.0;
    for (;;) {
        m_Scale = 1.0 / cell;
        double cells = 1.0;
        for (int k = 0; k < 3; ++k)
            cells *= std::floor(cellOf(k, hi[k] + reach)) + 1.0;
        if (cells <= double(MaxCells))
            break;
        cell *= 1.25;
    }
    for (int k = 0; k < 3; ++k)
        m_Cells[k] = std::size_t(std::floor(cellOf(k, hi[k] + reach))) + 1;
    m_Bits.assign((m_Cells[0] * m_Cells[1] * m_Cells[2] + 63) / 64, 0);
    for (const auto &p : points) {
        std::size_t from[3], to[3];
        for (int k = 0; k < 3; ++k) {
            from[k] = std::size_t(std::max(0.0, std::floor(cellOf(k, p[k] - reach))));
            to[k] = std::min(m_Cells[k] - 1, std::size_t(std::max(0.0, std::floor(cellOf(k, p[k] + reach)))));
        }
        for (std::size_t i = from[0]; i <= to[0]; ++i)
            for (std::size_t j = from[1]; j <= to[1]; ++j)
                for (std::size_t l = from[2]; l <= to[2]; ++l) {
                    const std::size_t index = (i * m_Cells[1] + j) * m_Cells[2] + l;
                    m_Bits[index >> 6] |= std::uint64_t(1) << (index & 63);
                }
    }
}

PartPointIndex::PartPointIndex(CMeshO &mesh) : d(new Data)
{
    for (CVertexO &v : mesh.vert) {
        if (v.IsD())
            continue;
        d->cloud.points.push_back({v.P()[0], v.P()[1], v.P()[2]});
        d->vertices.push_back(&v);
    }
    d->tree.reset(new Tree(3, d->cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10)));
    d->tree->buildIndex();
}

PartPointIndex::~PartPointIndex() = default;

std::size_t PartPointIndex::size() const
{
    return d->vertices.size();
}

std::shared_ptr<const PartPointIndex::Reach> PartPointIndex::reach(double radius) const
{
    std::lock_guard<std::mutex> lock(d->reachMutex);
    if (d->reach && d->reach->radius() == radius)
        return d->reach;
    std::swap(d->reach, d->earlierReach);
    if (!d->reach || !(d->reach->radius() == radius))
        d->reach = std::make_shared<const Reach>(d->cloud.points, radius);
    return d->reach;
}

void PartPointIndex::within(const double q[3], double radius, std::vector<CVertexO *> &found,
                            std::vector<std::pair<unsigned int, double>> &scratch, const Reach *reach) const
{
    found.clear();
    if (d->vertices.empty())
        return;
    if (reach && reach->radius() == radius && !reach->mayHold(q))
        return;
    scratch.clear();
    nanoflann::SearchParams params;
    params.sorted = false;
    // The search compares squared distances and keeps those below the bound; a hair more
    // keeps the points at the bound itself, which the caller's exact test decides.
    d->tree->radiusSearch(q, radius * radius * (1.0 + 1e-12) + 1e-300, scratch, params);
    for (const auto &hit : scratch)
        found.push_back(d->vertices[hit.first]);
}

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
