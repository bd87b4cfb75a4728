#include "fennick/geometry/PlaneCut.h"

#include "fennick/geometry/NearPoints.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace qel {
namespace fittingtools {
namespace geometry {

namespace {

struct CrossingFace
{
    const CFaceO *face;
    bool below[3];
};

bool aborted(const std::atomic<bool> *abort)
{
    return abort && abort->load(std::memory_order_relaxed);
}

/// Where the plane crosses the edge (a, b), computed from the edge's lower end (in
/// coordinate order) whichever face asks, so that both faces of an edge get the same bits.
Point3d edgeCrossing(const Point3d &n, double d, Point3d a, Point3d b)
{
    if (std::tie(b[0], b[1], b[2]) < std::tie(a[0], a[1], a[2]))
        std::swap(a, b);
    const double t = (d - n.dot(a)) / n.dot(b - a);
    return a + (b - a) * t;
}

} // namespace

double mergeTolerance(const CMeshO &mesh)
{
    Point3d low, high;
    bool any = false;
    for (const auto &vertex : mesh.vert) {
        if (vertex.IsD())
            continue;
        const Point3d &p = vertex.cP();
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z()))
            continue;
        if (!any) {
            low = high = p;
            any = true;
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    }
    return any ? Distance(low, high) * MergeFraction : 0.0;
}

PlaneCut cutMesh(const CMeshO &mesh, const Point3d &n, double d, const std::atomic<bool> *abort)
{
    PlaneCut cut;
    const double length = n.Norm();
    std::vector<CrossingFace> crossing;
    for (const CFaceO &face : mesh.face) {
        if (aborted(abort))
            return cut;
        if (face.IsD() || !face.V(0) || !face.V(1) || !face.V(2))
            continue;
        CrossingFace entry{&face, {false, false, false}};
        int below = 0;
        for (int j = 0; j < 3; ++j) {
            const double s = (n.dot(face.cP(j)) - d) / length;
            entry.below[j] = s < 0.0;
            below += entry.below[j] ? 1 : 0;
        }
        if (below == 1 || below == 2)
            crossing.push_back(entry);
    }

    NearPoints known(mergeTolerance(mesh));
    // The index of the point p merges into, or a new one.
    auto record = [&](const Point3d &p, const CFaceO *face) {
        const std::size_t found = known.find(p);
        if (found != NearPoints::None) {
            cut.faces[found].push_back(face);
            return found;
        }
        const std::size_t index = cut.points.size();
        known.insert(p, index);
        cut.points.push_back(p);
        cut.faces.push_back({face});
        return index;
    };
    for (const CrossingFace &entry : crossing) {
        if (aborted(abort))
            return cut;
        const int belowCount = int(entry.below[0]) + int(entry.below[1]) + int(entry.below[2]);
        // The lone vertex lies on the minority side.
        int lone = 0;
        for (int j = 0; j < 3; ++j)
            if (entry.below[j] == (belowCount == 1))
                lone = j;
        const Point3d &l = entry.face->cP(lone);
        const Point3d &q = entry.face->cP((lone + 1) % 3);
        const Point3d &r = entry.face->cP((lone + 2) % 3);
        const Point3d x1 = edgeCrossing(n, d, l, q);
        const Point3d x2 = edgeCrossing(n, d, l, r);
        const bool new1 = known.find(x1) == NearPoints::None;
        const bool new2 = known.find(x2) == NearPoints::None;
        if (!new1 && !new2)
            continue;
        // Both points of a face with a new point are recorded for it, in order X1, X2; a
        // second point that merges into the first is recorded once more for it.
        const std::size_t first = record(x1, entry.face);
        const std::size_t near = known.find(x2);
        if (near == first)
            cut.faces[first].push_back(entry.face);
        else
            record(x2, entry.face);
    }
    return cut;
}

} // namespace geometry
} // namespace fittingtools
} // namespace qel
