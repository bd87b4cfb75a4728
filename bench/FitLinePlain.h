/*
 * Cuts a mesh with the plane n·p = d into separate points on its edges, then chains them by
 * stepping to the nearest point not yet visited. plainWalk asks plainConnected about steps longer
 * than the gap. The cut holds pointers into the mesh, which must outlive it and have face-face
 * adjacency before a walk.
 */
#pragma once

// The plain way of the fit-to-line cut and walks, for the benchmark's comparison: known
// cut points found by a linear search, the point-to-face map and the visited points as
// ordered containers (by z, then y, then x), and every cut point scanned at each walk step.

#include "ostrel/mesh/CMeshO.h"

#include <atomic>
#include <deque>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace bench {

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::Point3d;

// Compares coordinates exactly, so points that differ only by rounding are separate keys.
struct PointOrder
{
    bool operator()(const Point3d &a, const Point3d &b) const
    {
        if (a.z() != b.z())
            return a.z() < b.z();
        if (a.y() != b.y())
            return a.y() < b.y();
        return a.x() < b.x();
    }
};

struct PlainCut
{
    std::vector<Point3d> points;
    std::multimap<Point3d, const CFaceO *, PointOrder> faces;
};

inline PlainCut plainCut(const CMeshO &mesh, const Point3d &n, double d)
{
    struct Kept
    {
        const CFaceO *face;
        bool below[3];
    };
    std::vector<Kept> kept;
    const double length = n.Norm();
    for (const CFaceO &f : mesh.face) {
        if (f.IsD())
            continue;
        Kept k{&f, {false, false, false}};
        int count = 0;
        for (int j = 0; j < 3; ++j) {
            // A corner on the plane counts as not below.
            k.below[j] = (n.dot(f.cP(j)) - d) / length < 0.0;
            count += k.below[j];
        }
        if (count == 1 || count == 2)
            kept.push_back(k);
    }
    PlainCut cut;
    auto known = [&cut](const Point3d &p) {
        for (const Point3d &q : cut.points)
            if (q == p)
                return true;
        return false;
    };
    for (const Kept &k : kept) {
        const int count = k.below[0] + k.below[1] + k.below[2];
        int lone = 0;
        // Finds the corner alone on its side: with below = {true, false, true} the count is 2, so
        // the one not below, corner 1, is taken.
        for (int j = 0; j < 3; ++j)
            if (k.below[j] == (count == 1))
                lone = j;
        const Point3d &l = k.face->cP(lone), &q = k.face->cP((lone + 1) % 3), &r = k.face->cP((lone + 2) % 3);
        // Both cut edges run from the lone corner to the other side of the plane. With n = (0, 0,
        // 1), d = 1 and heights 0 and 4 the factor is 1/4.
        const Point3d x1 = l + (q - l) * ((d - n.dot(l)) / n.dot(q - l));
        const Point3d x2 = l + (r - l) * ((d - n.dot(l)) / n.dot(r - l));
        for (const Point3d &x : {x1, x2}) {
            if (known(x))
                continue;
            cut.points.push_back(x);
            // Both ends are entered whichever is new, so a point known from an earlier face gains
            // this face too.
            cut.faces.emplace(x1, k.face);
            cut.faces.emplace(x2, k.face);
        }
    }
    return cut;
}

// True when a face at one point is, adjoins or shares a neighbour with a face at the other; false
// when either point has no face entered.
inline bool plainConnected(const PlainCut &cut, const Point3d &current, const Point3d &candidate)
{
    const auto cs = cut.faces.equal_range(candidate);
    const auto ps = cut.faces.equal_range(current);
    for (auto c = cs.first; c != cs.second; ++c)
        for (auto p = ps.first; p != ps.second; ++p) {
            if (c->second == p->second)
                return true;
            for (int j = 0; j < 3; ++j) {
                if (p->second->FFp(j) == c->second)
                    return true;
                for (int k = 0; k < 3; ++k)
                    if (p->second->FFp(j) == c->second->FFp(k))
                        return true;
            }
        }
    return false;
}

inline std::deque<Point3d> plainWalk(const PlainCut &cut, std::set<Point3d, PointOrder> &visited, const Point3d &start,
                                     const Point3d &target, double gap)
{
    std::deque<Point3d> chain{start};
    visited.insert(start);
    Point3d current = start;
    for (;;) {
        double best = std::numeric_limits<double>::max();
        const Point3d *candidate = nullptr;
        for (const Point3d &p : cut.points) {
            if (visited.count(p))
                continue;
            const double distance = Distance(p, current);
            if (distance < best) {
                best = distance;
                candidate = &p;
            }
        }
        if (!candidate)
            break;
        // Only the nearest point is tried: if it is too far and unconnected the walk ends, even
        // when a farther one is connected.
        if (best > gap && !plainConnected(cut, current, *candidate))
            break;
        chain.push_back(*candidate);
        visited.insert(*candidate);
        if (*candidate == target) {
            // Frees the target so that a later walk with the same set can reach it again.
            visited.erase(target);
            break;
        }
        current = *candidate;
    }
    return chain;
}

} // namespace bench
