#include "kestovar/handler/kdtree/PartPointIndex.h"

#include "ostrel/mesh/CMeshO.h"

#include <nanoflann.hpp>

#include <array>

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
};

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

void PartPointIndex::within(const double q[3], double radius, std::vector<CVertexO *> &found,
                            std::vector<std::pair<unsigned int, double>> &scratch) const
{
    found.clear();
    if (d->vertices.empty())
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
