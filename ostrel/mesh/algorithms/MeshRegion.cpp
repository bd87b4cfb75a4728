/*
 * Groups candidate faces into edge-connected regions with a disjoint-set forest, and finds the
 * face closest to a point. Construction filters the candidates, makes each its own root, joins
 * those that share an edge and finally flattens the forest. The root table doubles as the
 * membership test, since faces that are not candidates hold None. The const queries rely on the
 * flattened table and compare roots without searching. The nearest-face search stands apart from
 * the regions and measures every usable face.
 */
#include "ostrel/mesh/algorithms/MeshRegion.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qel {
namespace scene {
namespace mesh {

namespace {

// Also rejects a corner whose index falls beyond the vertex array, so later code can use the
// corner indices and positions.
bool hasCorners(const CMeshO &mesh, const CFaceO &face)
{
    for (int j = 0; j < 3; ++j) {
        const CVertexO *v = face.cV(j);
        if (!v || mesh.index(v) >= mesh.vert.size())
            return false;
    }
    return true;
}

/// Squared distance from p to the triangle a, b, c (closest point by Voronoi regions).
double squaredDistance(const Point3d &p, const Point3d &a, const Point3d &b, const Point3d &c)
{
    const Point3d ab = b - a, ac = c - a, ap = p - a;
    const double d1 = ab * ap, d2 = ac * ap;
    auto squared = [&p](const Point3d &q) { const Point3d d = p - q; return d * d; };
    if (d1 <= 0.0 && d2 <= 0.0)
        return squared(a);
    const Point3d bp = p - b;
    const double d3 = ab * bp, d4 = ac * bp;
    if (d3 >= 0.0 && d4 <= d3)
        return squared(b);
    // The signs of vc, vb and va tell whether p projects outside edge ab, ac or bc. With
    // a=(0,0,0), b=(2,0,0), c=(0,2,0), p=(1,-1,0): d1=2, d3=-2 and vc=-8, so the closest point is
    // a + ab * 2/4 = (1,0,0) and the result is 1.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return squared(a + ab * (d1 / (d1 - d3)));
    const Point3d cp = p - c;
    const double d5 = ab * cp, d6 = ac * cp;
    if (d6 >= 0.0 && d5 <= d6)
        return squared(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return squared(a + ac * (d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return squared(b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
    const double sum = va + vb + vc;
    if (!(sum != 0.0)) // degenerate triangle: the nearest corner will do
        return std::min({squared(a), squared(b), squared(c)});
    // Barycentric weights of the projection inside the triangle. For the same triangle and
    // p=(0.5,0.5,3), vb=vc=4 and va=8 give v=w=0.25, the point (0.5,0.5,0) and the result 9.
    const double v = vb / sum, w = vc / sum;
    return squared(a + ab * v + ac * w);
}

} // namespace

FaceRegions::FaceRegions(const CMeshO &mesh, const std::vector<unsigned int> &candidates)
    : m_Root(mesh.face.size(), None)
{
    m_Candidates.reserve(candidates.size());
    for (unsigned int f : candidates) {
        // The range test must come first because it guards the table read; an entry that is
        // already set marks a duplicate.
        if (f >= mesh.face.size() || m_Root[f] != None)
            continue;
        const CFaceO &face = mesh.face[f];
        if (face.IsD() || !hasCorners(mesh, face))
            continue;
        m_Root[f] = f;
        m_Candidates.push_back(f);
    }
    std::sort(m_Candidates.begin(), m_Candidates.end());

    if (mesh.hasFFAdjacency())
        joinThroughAdjacency(mesh);
    else
        joinThroughSharedEdges(mesh);

    // After this pass two candidates share a region exactly when their entries are equal, which is
    // what lets the const queries skip find().
    for (unsigned int f : m_Candidates)
        m_Root[f] = find(f);
}

unsigned int FaceRegions::find(unsigned int face)
{
    while (m_Root[face] != face) {
        m_Root[face] = m_Root[m_Root[face]]; // path halving
        face = m_Root[face];
    }
    return face;
}

void FaceRegions::join(unsigned int a, unsigned int b)
{
    a = find(a);
    b = find(b);
    if (a == b)
        return;
    // The lower index becomes the representative; with path halving this keeps the
    // trees shallow enough for meshes, whose regions grow along rows of faces.
    if (a < b)
        m_Root[b] = a;
    else
        m_Root[a] = b;
}

void FaceRegions::joinThroughAdjacency(const CMeshO &mesh)
{
    // Links are compared as integer addresses and not dereferenced, so a stale pointer is only
    // measured against the array's bounds and element size.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(mesh.face.data());
    const std::uintptr_t end = first + mesh.face.size() * sizeof(CFaceO);
    for (unsigned int f : m_Candidates) {
        const CFaceO &face = mesh.face[f];
        for (int j = 0; j < 3; ++j) {
            const CFaceO *other = face.FFp(j);
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(other);
            // Only links into this mesh's face array count; a border links to itself.
            if (!other || other == &face || at < first || at >= end || (at - first) % sizeof(CFaceO) != 0)
                continue;
            const auto index = static_cast<unsigned int>((at - first) / sizeof(CFaceO));
            // A neighbour that is not a candidate is not joined, so regions cannot connect through
            // it.
            if (m_Root[index] != None)
                join(f, index);
        }
    }
}

void FaceRegions::joinThroughSharedEdges(const CMeshO &mesh)
{
    // (edge key, face) for every edge of every candidate; equal keys share the edge.
    std::vector<std::pair<std::uint64_t, unsigned int>> edges;
    edges.reserve(m_Candidates.size() * 3);
    for (unsigned int f : m_Candidates) {
        const CFaceO &face = mesh.face[f];
        for (int j = 0; j < 3; ++j) {
            std::uint64_t a = mesh.index(face.cV(j));
            std::uint64_t b = mesh.index(face.cV((j + 1) % 3));
            // An edge from a vertex to itself would give faces that merely meet at that vertex a
            // common key and join them.
            if (a == b)
                continue;
            if (a > b)
                std::swap(a, b);
            // With the smaller index in the high half, corners 5 and 2 give the same key as 2 and
            // 5, so the faces' winding does not matter.
            edges.emplace_back((a << 32) | b, f);
        }
    }
    std::sort(edges.begin(), edges.end());
    // Sorting puts equal keys side by side, so joining neighbours chains together all faces on an
    // edge, even three or more.
    for (std::size_t i = 1; i < edges.size(); ++i)
        if (edges[i].first == edges[i - 1].first)
            join(edges[i - 1].second, edges[i].second);
}

std::vector<unsigned int> FaceRegions::regionOf(std::size_t face) const
{
    std::vector<unsigned int> region;
    if (!isCandidate(face))
        return region;
    const unsigned int root = m_Root[face];
    // Walking the sorted candidates yields the region in ascending order.
    for (unsigned int f : m_Candidates)
        if (m_Root[f] == root)
            region.push_back(f);
    return region;
}

std::size_t FaceRegions::regionCount() const
{
    std::size_t count = 0;
    // Each region has one face that is its own root, its lowest index, so counting those counts
    // the regions.
    for (unsigned int f : m_Candidates)
        count += m_Root[f] == f ? 1 : 0;
    return count;
}

unsigned int nearestFace(const CMeshO &mesh, const Point3d &point)
{
    unsigned int best = FaceRegions::None;
    // Has no meaning until best is set, hence the test on best below; the strict comparison then
    // keeps the lower index on ties.
    double bestDistance = 0.0;
    for (std::size_t f = 0; f < mesh.face.size(); ++f) {
        const CFaceO &face = mesh.face[f];
        if (face.IsD() || !hasCorners(mesh, face))
            continue;
        const double d = squaredDistance(point, face.cP(0), face.cP(1), face.cP(2));
        // NaN distances (broken coordinates) never win.
        if (best == FaceRegions::None ? d == d : d < bestDistance) {
            best = static_cast<unsigned int>(f);
            bestDistance = d;
        }
    }
    return best;
}

} // namespace mesh
} // namespace scene
} // namespace qel
