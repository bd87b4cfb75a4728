#pragma once

#include "vannet/ply/PlyMeshData.h"

namespace qel {
namespace scene {
class CMeshO;
}

namespace io {
namespace scene {
namespace ply {

/// Fills a mesh from the codec's arrays: positions, and normals, vertex colours, quality
/// and face colours where the file had them. Face colours are written only when the
/// mesh's face colour component is switched on. The indices were checked by the reader.
void fillMesh(qel::scene::CMeshO &mesh, const qel::io::ply::PlyMeshData &data);

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
