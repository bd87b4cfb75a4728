#pragma once

#include "bench/JawGrid.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/SceneElement.h"

namespace bench {

/// A mesh model element holding the grid fill(mesh) makes, with face normals and face-face
/// and vertex-face adjacency, and with its bounding box when withBox.
template <class Fill>
qel::scene::SceneElement::Handle gridModel(const QString &name, bool withBox, Fill &&fill)
{
    auto *mesh = new qel::scene::MeshModel();
    qel::scene::CMeshO &m = mesh->m_LoadedMesh;
    fill(m);
    if (withBox)
        qel::scene::mesh::updateBoundingBox(m);
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    qel::scene::mesh::updateTopology(m);
    return qel::scene::SceneElement::Handle(new qel::scene::SceneVCGModel(mesh, name));
}

/// A mesh model element holding a jaw grid (see fillJawGrid) with face normals and
/// face-face and vertex-face adjacency, as a loaded scan has them. withBox: with its
/// bounding box too, as a loaded scan has it, so the scene takes its scale from the model
/// as a program loading the model does (without, the scene's scale stays 1).
inline qel::scene::SceneElement::Handle jawModel(const QString &name, int n, double base, double sign, double phase,
                                                 bool withBox = false)
{
    return gridModel(name, withBox, [&](qel::scene::CMeshO &m) { fillJawGrid(m, n, base, sign, phase); });
}

/// A grazing sheet (see grazingHeight) of n × n cells as a mesh model element, made as
/// jawModel makes a jaw.
inline qel::scene::SceneElement::Handle grazingModel(const QString &name, int n, bool upper)
{
    return gridModel(name, false, [&](qel::scene::CMeshO &m) {
        fillGrid(m, n, [upper](double x, double y) { return grazingHeight(x, y, upper); });
    });
}

} // namespace bench
