#pragma once

#include "bench/JawGrid.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/scene/SceneElement.h"

namespace bench {

/// A mesh model element holding a jaw grid (see fillJawGrid) with face normals and
/// face-face and vertex-face adjacency, as a loaded scan has them. withBox: with its
/// bounding box too, as a loaded scan has it, so the scene takes its scale from the model
/// as a program loading the model does (without, the scene's scale stays 1).
inline qel::scene::SceneElement::Handle jawModel(const QString &name, int n, double base, double sign, double phase,
                                                 bool withBox = false)
{
    auto *mesh = new qel::scene::MeshModel();
    qel::scene::CMeshO &m = mesh->m_LoadedMesh;
    fillJawGrid(m, n, base, sign, phase);
    if (withBox)
        qel::scene::mesh::updateBoundingBox(m);
    qel::scene::mesh::updateFaceNormalsNormalized(m);
    qel::scene::mesh::updateTopology(m);
    return qel::scene::SceneElement::Handle(new qel::scene::SceneVCGModel(mesh, name));
}

} // namespace bench
