#pragma once

#include "vannet/ply/PlyMeshData.h"

namespace qel {
namespace scene {
class CMeshO;
}

namespace io {
namespace scene {
namespace ply {

/// Copies the live part of a mesh into the codec's arrays: deleted vertices and faces are
/// left out and the vertex indices renumbered; a face that uses a deleted or missing
/// vertex is left out as well, since no index could describe it.
qel::io::ply::PlyMeshData plyFromMesh(const qel::scene::CMeshO &mesh, bool withFaceColors);

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
