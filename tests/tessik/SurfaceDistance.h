#pragma once

// One-sided distances between two triangle meshes, for judging simplifications: points on
// the surface of one mesh (vertices, face centres, edge midpoints) against the other. The surface distance of a point is
// the exact distance to the nearest face of the other mesh (a tree of boxes over its
// faces). Shared by the simplifier's tests and lod_bench.

#include "ostrel/mesh/CMeshO.h"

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

/// The surface of a mesh, searchable from any point: a tree of boxes over its faces (split
/// at the median face centre along the longest side, up to eight faces a leaf), searched
/// nearest box first and pruned by the best distance so far. The distance is exact, also
/// beside long thin faces none of whose corners is near the point.
class Surface
{
public:
    explicit Surface(const IndexedMesh &mesh) : m_Mesh(mesh)
    {
        const std::size_t faces = mesh.corners.size() / 3;
        m_Order.resize(faces);
        m_Centre.resize(faces);
        for (std::uint32_t f = 0; f < faces; ++f) {
            m_Order[f] = f;
            const Vec a = corner(f, 0), b = corner(f, 1), c = corner(f, 2);
            m_Centre[f] = {(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
        }
        if (faces > 0)
            build(0, faces);
    }

    double distance(const Vec &p) const
    {
        double best = INFINITY;
        if (m_Nodes.empty())
            return best;
        std::vector<std::uint32_t> stack{0};
        while (!stack.empty()) {
            const Node &node = m_Nodes[stack.back()];
            stack.pop_back();
            if (boxSquared(node, p) >= best)
                continue;
            if (node.count > 0) {
                for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
                    const std::uint32_t f = m_Order[i];
                    best = std::min(best, pointTriangleSquared(p, corner(f, 0), corner(f, 1), corner(f, 2)));
                }
                continue;
            }
            // The nearer child is searched first, so that the farther one is mostly pruned.
            const bool leftFirst = boxSquared(m_Nodes[node.left], p) <= boxSquared(m_Nodes[node.right], p);
            stack.push_back(leftFirst ? node.right : node.left);
            stack.push_back(leftFirst ? node.left : node.right);
        }
        return std::sqrt(best);
    }

private:
    struct Node
    {
        Vec lo, hi;
        std::uint32_t first = 0, count = 0; ///< faces of a leaf in m_Order (count 0: inner node)
        std::uint32_t left = 0, right = 0;
    };

    static constexpr std::size_t LeafFaces = 8;

    Vec corner(std::uint32_t face, int j) const
    {
        const std::uint32_t v = m_Mesh.corners[3 * std::size_t(face) + std::size_t(j)];
        return {m_Mesh.xyz[3 * v], m_Mesh.xyz[3 * v + 1], m_Mesh.xyz[3 * v + 2]};
    }

    static double boxSquared(const Node &node, const Vec &p)
    {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = std::max({node.lo[k] - p[k], 0.0, p[k] - node.hi[k]});
            sum += d * d;
        }
        return sum;
    }

    std::uint32_t build(std::size_t begin, std::size_t end)
    {
        Node node;
        node.lo = {INFINITY, INFINITY, INFINITY};
        node.hi = {-INFINITY, -INFINITY, -INFINITY};
        Vec centreLo = node.lo, centreHi = node.hi;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint32_t f = m_Order[i];
            for (int j = 0; j < 3; ++j) {
                const Vec c = corner(f, j);
                for (int k = 0; k < 3; ++k) {
                    node.lo[k] = std::min(node.lo[k], c[k]);
                    node.hi[k] = std::max(node.hi[k], c[k]);
                }
            }
            for (int k = 0; k < 3; ++k) {
                centreLo[k] = std::min(centreLo[k], m_Centre[f][k]);
                centreHi[k] = std::max(centreHi[k], m_Centre[f][k]);
            }
        }
        const std::uint32_t index = std::uint32_t(m_Nodes.size());
        m_Nodes.push_back(node);
        if (end - begin <= LeafFaces) {
            m_Nodes[index].first = std::uint32_t(begin);
            m_Nodes[index].count = std::uint32_t(end - begin);
            return index;
        }
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (centreHi[k] - centreLo[k] > centreHi[axis] - centreLo[axis])
                axis = k;
        const std::size_t middle = (begin + end) / 2;
        std::nth_element(m_Order.begin() + std::ptrdiff_t(begin), m_Order.begin() + std::ptrdiff_t(middle),
                         m_Order.begin() + std::ptrdiff_t(end),
                         [&](std::uint32_t a, std::uint32_t b) { return m_Centre[a][axis] < m_Centre[b][axis]; });
        const std::uint32_t left = build(begin, middle);
        const std::uint32_t right = build(middle, end);
        m_Nodes[index].left = left;
        m_Nodes[index].right = right;
        return index;
    }

    const IndexedMesh &m_Mesh;
    std::vector<std::uint32_t> m_Order; ///< faces, grouped by leaf
    std::vector<Vec> m_Centre;
    std::vector<Node> m_Nodes; ///< the root first
};

/// Points on the surface of a mesh where its distance to another is measured: every
/// vertex that a face uses, and each face's centre and edge midpoints (a simplification
/// that keeps original vertices is exact at its vertices, not between them).
inline std::vector<Vec> samples(const IndexedMesh &mesh)
{
    std::vector<Vec> out;
    // Reserved at once: grown by doubling, the copies of millions of points were the
    // largest single cost of a benchmark run.
    out.reserve(mesh.corners.size() / 3 * 4 + mesh.vertexCount());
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
