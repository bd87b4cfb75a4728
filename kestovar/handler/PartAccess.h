#pragma once

#include "kestovar/CollisionMaps.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"

namespace qel {
namespace collision {

/// The matrix of a part for this pass, or null when the map has none. A part without a
/// matrix is left out of the pass (and logged by the caller): a zero matrix would put all
/// of its vertices at the origin and report false contacts there.
inline const qel::math::Matrix<double, 4, 4> *partMatrix(const ElementMatrixMap &matrices, const ElementHandle &part)
{
    auto found = matrices.find(part);
    return found == matrices.end() ? nullptr : &found->second;
}

/// The mesh a part's vertices come from; null for elements that are no mesh models.
inline qel::scene::CMeshO *partMesh(const qel::scene::SceneElement *part)
{
    if (!part || part->getTypeName() != qel::scene::SceneVCGModel::TypeName)
        return nullptr;
    auto *model = const_cast<qel::scene::SceneVCGModel *>(static_cast<const qel::scene::SceneVCGModel *>(part));
    return model->getMeshModel() ? &model->getMeshModel()->m_LoadedMesh : nullptr;
}

inline qel::scene::CMeshO *partMesh(const ElementHandle &part)
{
    return partMesh(part.get());
}

} // namespace collision
} // namespace qel
