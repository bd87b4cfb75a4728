#pragma once

// One-sided distances between two triangle meshes, for judging simplifications: points on
// the surface of one mesh (vertices, face centres, edge midpoints) against the other. The surface distance of a point is
// the exact point-triangle distance to the faces around its nearest vertices of the other
// mesh (a kd-tree over those vertices). Shared by the simplifier's tests and lod_bench.

#include "ostrel/mesh/CMeshO.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace surfacedistance {

/// A mesh as flat arrays: positions (x, y, z per vertex) and corner indices (3 per face).
struct IndexedMesh
{
    std::vector<double> xyz;
    std::vector<std::uint32_t> corners;
    std::size_t vertexCount() const { return xyz.size() / 3; }
};

/// The live faces of a mesh and the vertices they use.
inline IndexedMesh fromMesh(const qel::scene::CMeshO &m)
{
    IndexedMesh out;
    out.xyz.reserve(m.vert.size() * 3);
    for (const qel::scene::CVertexO &v : m.vert)
        out.xyz.insert(out.xyz.end(), {v.cP()[0], v.cP()[1], v.cP()[2]});
    for (const qel::scene::CFaceO &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j)
            out.corners.push_back(std::uint32_t(m.index(f.cV(j))));
    }
    return out;
}

struct Distances
{
    double max = 0.0;
    double mean = 0.0;
};

using Vec = std::array<double, 3>;

inline Vec sub(const Vec &a, const Vec &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

/// Squared distance from p to the triangle abc (closest point by its Voronoi region).
inline double pointTriangleSquared(const Vec &p, const Vec &a, const Vec &b, const Vec &c)
{
    const Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    auto squared = [&](const Vec &q) { const Vec d = sub(p, q); return dot(d, d); };
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return squared(a);
    const Vec bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return squared(b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        return squared({a[0] + v * ab[0], a[1] + v * ab[1], a[2] + v * ab[2]});
    }
    const Vec cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return squared(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        return squared({a[0] + w * ac[0], a[1] + w * ac[1], a[2] + w * ac[2]});
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return squared({b[0] + w * (c[0] - b[0]), b[1] + w * (c[1] - b[1]), b[2] + w * (c[2] - b[2])});
    }
    const double denominator = 1.0 / (va + vb + vc);
    const double v = vb * denominator, w = vc * denominator;
    return squared({a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w});
}

/// The surface of a mesh, searchable from any point.
class Surface
{
public:
    /// neighbours: how many nearest vertices' face fans are searched per point.
    explicit Surface(const IndexedMesh &mesh, int neighbours = 8)
        : m_Mesh(mesh), m_Neighbours(neighbours), m_Cloud{this}
    {
        const std::size_t n = mesh.vertexCount();
        std::vector<std::uint32_t> count(n + 1, 0);
        for (std::uint32_t v : mesh.corners)
            ++count[v + 1];
        for (std::size_t i = 0; i < n; ++i)
            count[i + 1] += count[i];
        m_FanStart = count;
        m_Fan.resize(mesh.corners.size());
        for (std::size_t c = 0; c < mesh.corners.size(); ++c)
            m_Fan[count[mesh.corners[c]]++] = std::uint32_t(c / 3);
        // Only vertices that some face uses are searched.
        for (std::uint32_t v = 0; v < n; ++v)
            if (m_FanStart[v + 1] > m_FanStart[v])
                m_Used.push_back(v);
        m_Tree.reset(new Tree(3, m_Cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10)));
        m_Tree->buildIndex();
    }

    double distance(const Vec &p) const
    {
        const std::size_t k = std::min<std::size_t>(std::size_t(m_Neighbours), m_Used.size());
        std::vector<std::uint32_t> found(k);
        std::vector<double> squared(k);
        if (k > 0)
            m_Tree->knnSearch(p.data(), k, found.data(), squared.data());
        double best = INFINITY;
        for (std::size_t i = 0; i < k; ++i) {
            const std::uint32_t v = m_Used[found[i]];
            for (std::uint32_t j = m_FanStart[v]; j < m_FanStart[v + 1]; ++j) {
                const std::uint32_t *c = &m_Mesh.corners[3 * std::size_t(m_Fan[j])];
                best = std::min(best, pointTriangleSquared(p, point(c[0]), point(c[1]), point(c[2])));
            }
        }
        return std::sqrt(best);
    }

private:
    struct Cloud
    {
        const Surface *surface;
        std::size_t kdtree_get_point_count() const { return surface->m_Used.size(); }
        double kdtree_get_pt(std::size_t i, std::size_t k) const { return surface->m_Mesh.xyz[3 * surface->m_Used[i] + k]; }
        template <class Box>
        bool kdtree_get_bbox(Box &) const
        {
            return false;
        }
    };
    using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3, std::uint32_t>;

    Vec point(std::uint32_t v) const { return {m_Mesh.xyz[3 * v], m_Mesh.xyz[3 * v + 1], m_Mesh.xyz[3 * v + 2]}; }

    const IndexedMesh &m_Mesh;
    int m_Neighbours;
    std::vector<std::uint32_t> m_FanStart;
    std::vector<std::uint32_t> m_Fan;
    std::vector<std::uint32_t> m_Used;
    Cloud m_Cloud;
    std::unique_ptr<Tree> m_Tree;
};

/// Points on the surface of a mesh where its distance to another is measured: every
/// vertex that a face uses, and each face's centre and edge midpoints (a simplification
/// that keeps original vertices is exact at its vertices, not between them).
inline std::vector<Vec> samples(const IndexedMesh &mesh)
{
    std::vector<Vec> out;
    std::vector<char> used(mesh.vertexCount(), 0);
    auto at = [&](std::uint32_t v) { return Vec{mesh.xyz[3 * v], mesh.xyz[3 * v + 1], mesh.xyz[3 * v + 2]}; };
    for (std::size_t c = 0; c + 2 < mesh.corners.size(); c += 3) {
        const Vec a = at(mesh.corners[c]), b = at(mesh.corners[c + 1]), d = at(mesh.corners[c + 2]);
        out.push_back({(a[0] + b[0] + d[0]) / 3, (a[1] + b[1] + d[1]) / 3, (a[2] + b[2] + d[2]) / 3});
        out.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
        out.push_back({(b[0] + d[0]) / 2, (b[1] + d[1]) / 2, (b[2] + d[2]) / 2});
        out.push_back({(d[0] + a[0]) / 2, (d[1] + a[1]) / 2, (d[2] + a[2]) / 2});
        for (int j = 0; j < 3; ++j)
            used[mesh.corners[c + std::size_t(j)]] = 1;
    }
    for (std::uint32_t v = 0; v < used.size(); ++v)
        if (used[v])
            out.push_back(at(v));
    return out;
}

/// Distances from the sample points of from to the surface of to; stride > 1 measures
/// every stride-th sample only (for meshes of millions of faces).
inline Distances oneSided(const IndexedMesh &from, const IndexedMesh &to, std::size_t stride = 1)
{
    const Surface surface(to);
    const std::vector<Vec> points = samples(from);
    Distances out;
    std::size_t count = 0;
    for (std::size_t i = 0; i < points.size(); i += stride) {
        const double d = surface.distance(points[i]);
        out.max = std::max(out.max, d);
        out.mean += d;
        ++count;
    }
    if (count)
        out.mean /= double(count);
    return out;
}

} // namespace surfacedistance
