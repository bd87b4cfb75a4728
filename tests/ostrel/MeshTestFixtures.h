#pragma once

#include "ostrel/mesh/CMeshO.h"

#include <QVector>

#include <initializer_list>
#include <set>
#include <vector>

namespace meshtest {

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::Point3d;

/// Builds a mesh from flat coordinates (x, y, z per vertex) and flat corner indices.
inline CMeshO build(const QVector<double> &xyz, const QVector<int> &corners)
{
    CMeshO m;
    m.addVertices(std::size_t(xyz.size() / 3));
    for (int i = 0; i < xyz.size() / 3; ++i)
        m.vert[std::size_t(i)].P() = Point3d(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    for (int i = 0; i + 2 < corners.size(); i += 3)
        m.addFace(std::size_t(corners[i]), std::size_t(corners[i + 1]), std::size_t(corners[i + 2]));
    return m;
}

/// Unit square in z = 0 as two triangles sharing the diagonal 0-2.
inline CMeshO quad()
{
    return build({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3});
}

/// Closed tetrahedron with outward faces.
inline CMeshO tetrahedron()
{
    return build({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
}

/// Three triangles around the edge 0-1: a non-manifold fan as scanners produce it.
inline CMeshO nonManifoldFan()
{
    return build({0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 0.5, 0, 1}, {0, 1, 2, 1, 0, 3, 0, 1, 4});
}

/// A flat grid of w x h unit cells in z = 0, two faces per cell: face 2(y w + x) below
/// the cell's diagonal and 2(y w + x) + 1 above it.
inline CMeshO grid(int w, int h)
{
    CMeshO m;
    m.addVertices(std::size_t((w + 1) * (h + 1)));
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            m.vert[std::size_t(y * (w + 1) + x)].P() = Point3d(x, y, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t a = std::size_t(y * (w + 1) + x), d = a + std::size_t(w + 1);
            m.addFace(a, a + 1, d + 1);
            m.addFace(a, d + 1, d);
        }
    }
    return m;
}

/// Corner indices of the faces (deleted ones included), flat.
inline QVector<int> cornerIndices(const CMeshO &m)
{
    QVector<int> out;
    for (const CFaceO &f : m.face)
        for (int j = 0; j < 3; ++j)
            out.append(f.V(j) ? int(m.index(f.V(j))) : -1);
    return out;
}

/// Indices of the live faces of v's fan, gathered by walking the adjacency.
inline std::set<std::size_t> fanOf(const CMeshO &m, const CVertexO &v)
{
    std::set<std::size_t> out;
    const CFaceO *f = v.VFp();
    int i = v.VFi();
    std::size_t guard = 0;
    while (f != nullptr && guard++ <= m.face.size()) {
        out.insert(m.index(f));
        const CFaceO *next = f->VFp(i);
        i = f->VFi(i);
        f = next;
    }
    return out;
}

/// Live faces that use v, by scanning.
inline std::set<std::size_t> facesUsing(const CMeshO &m, const CVertexO &v)
{
    std::set<std::size_t> out;
    for (const CFaceO &f : m.face)
        if (!f.IsD())
            for (int j = 0; j < 3; ++j)
                if (f.V(j) == &v)
                    out.insert(m.index(f));
    return out;
}

} // namespace meshtest
