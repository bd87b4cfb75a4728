#pragma once

// A large, gently bumpy square mesh model for the drawing benchmarks.

#include "ostrel/elements/MeshModel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"

#include <cmath>

namespace bench {

/// A model of a unit square grid around the origin with about the given number of faces,
/// normals and box made, ready to draw.
inline qel::scene::MeshModel *bumpyGrid(long faces)
{
    using qel::scene::Point3d;
    auto *model = new qel::scene::MeshModel();
    qel::scene::CMeshO &m = model->m_LoadedMesh;
    const long side = long(std::sqrt(double(faces) / 2.0)) + 1;
    m.addVertices(std::size_t((side + 1) * (side + 1)));
    for (long y = 0; y <= side; ++y)
        for (long x = 0; x <= side; ++x)
            m.vert[std::size_t(y * (side + 1) + x)].P() =
                Point3d(double(x) / side - 0.5, double(y) / side - 0.5, 0.05 * std::sin(x * 0.05) * std::cos(y * 0.07));
    m.reserveFaces(std::size_t(faces));
    for (long y = 0; y < side && long(m.fn) < faces; ++y)
        for (long x = 0; x < side && long(m.fn) < faces; ++x) {
            const std::size_t a = std::size_t(y * (side + 1) + x);
            const std::size_t d = a + std::size_t(side + 1);
            m.addFace(a, a + 1, d + 1);
            if (long(m.fn) < faces)
                m.addFace(a, d + 1, d);
        }
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    qel::scene::mesh::updateVertexNormalsNormalizedFaceNormalized(m);
    qel::scene::mesh::updateBoundingBox(m);
    model->m_Loading = false;
    return model;
}

} // namespace bench
