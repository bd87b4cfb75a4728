#include "fennick/geometry/PlaneCut.h"

#include "fennick/geometry/PointKey.h"

#include <unordered_map>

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

} // namespace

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

    std::unordered_map<Point3d, std::size_t, PointHash> known;
    known.reserve(crossing.size());
    auto record = [&](const Point3d &p, const CFaceO *face) {
        const auto found = known.find(p);
        if (found != known.end()) {
            cut.faces[found->second].push_back(face);
            return;
        }
        known.emplace(p, cut.points.size());
        cut.points.push_back(p);
        cut.faces.push_back({face});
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
        const double t1 = (d - n.dot(l)) / n.dot(q - l);
        const double t2 = (d - n.dot(l)) / n.dot(r - l);
        const Point3d x1 = l + (q - l) * t1;
        const Point3d x2 = l + (r - l) * t2;
        const bool new1 = known.find(x1) == known.end();
        const bool new2 = known.find(x2) == known.end();
        if (!new1 && !new2)
            continue;
        // Both points of a face with a new point are recorded for it, in order X1, X2.
        record(x1, entry.face);
        if (!(x2 == x1))
            record(x2, entry.face);
        else
            cut.faces[known.find(x1)->second].push_back(entry.face);
    }
    return cut;
}

} // namespace geometry
} // namespace fittingtools
} // namespace qel
