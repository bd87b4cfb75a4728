#pragma once

// Meshes for the level-of-detail tests: a closed sphere, the sample jaw, and conversion
// between the mesh layer and flat index arrays (which meshoptimizer takes).

#include "tests/tessik/SurfaceDistance.h"

#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "vannet/ply/PlyReader.h"

#include <QString>

#include <cmath>

namespace lodtest {

using surfacedistance::IndexedMesh;

/// A closed UV sphere of radius r: rings x segments quads, triangle fans at the poles.
inline IndexedMesh sphere(int rings, int segments, double r = 10.0)
{
    IndexedMesh m;
    m.xyz.insert(m.xyz.end(), {0.0, 0.0, r});
    for (int i = 1; i < rings; ++i) {
        const double theta = M_PI * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double phi = 2.0 * M_PI * j / segments;
            m.xyz.insert(m.xyz.end(), {r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                                       r * std::cos(theta)});
        }
    }
    m.xyz.insert(m.xyz.end(), {0.0, 0.0, -r});
    const std::uint32_t south = std::uint32_t(m.vertexCount() - 1);
    auto ring = [&](int i, int j) { return std::uint32_t(1 + (i - 1) * segments + (j % segments)); };
    for (int j = 0; j < segments; ++j)
        m.corners.insert(m.corners.end(), {0u, ring(1, j), ring(1, j + 1)});
    for (int i = 1; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            m.corners.insert(m.corners.end(), {ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
            m.corners.insert(m.corners.end(), {ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
        }
    for (int j = 0; j < segments; ++j)
        m.corners.insert(m.corners.end(), {ring(rings - 1, j), south, ring(rings - 1, j + 1)});
    return m;
}

/// The lower sample jaw as read from its PLY file; empty when it cannot be read.
inline IndexedMesh sampleJaw()
{
    IndexedMesh m;
    qel::io::ply::PlyMeshData data;
    qel::io::ply::PlyReader reader;
    if (!reader.read(qEnvironmentVariable("QEL_SOURCE_DIR") + "/samples/lower-jaw.ply", data))
        return m;
    m.xyz = data.positions;
    m.corners = data.faces;
    return m;
}

/// A mesh-layer mesh with the given vertices and faces (corners must be in range).
inline qel::scene::CMeshO toMesh(const IndexedMesh &in)
{
    qel::scene::CMeshO m;
    m.addVertices(in.vertexCount());
    for (std::size_t i = 0; i < in.vertexCount(); ++i)
        m.vert[i].P() = qel::scene::Point3d(in.xyz[3 * i], in.xyz[3 * i + 1], in.xyz[3 * i + 2]);
    m.reserveFaces(in.corners.size() / 3);
    for (std::size_t c = 0; c + 2 < in.corners.size(); c += 3)
        m.addFace(in.corners[c], in.corners[c + 1], in.corners[c + 2]);
    qel::scene::mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    qel::scene::mesh::updateBoundingBox(m);
    return m;
}

} // namespace lodtest
