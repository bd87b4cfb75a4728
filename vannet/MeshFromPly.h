#pragma once

#include "vannet/ply/PlyMeshData.h"

namespace qel {
namespace scene {
class CMeshO;
}

namespace io {
namespace scene {
namespace ply {

/// Fills a mesh from the codec's arrays: positions, and where the file had them normals,
/// vertex colours, quality and flags, face flags, face colours (per-corner colours give
/// the face their mean when the face has no colour of its own), face quality and
/// per-corner texture coordinates. Optional face components are written only when the
/// mesh has them switched on. Flag words keep only the plain state bits (not deleted,
/// visited or user bits). The indices were checked by the reader.
void fillMesh(qel::scene::CMeshO &mesh, const qel::io::ply::PlyMeshData &data);
/// The same, giving each part of data's memory back as soon as it was used (data is
/// left empty): the loader's way, which keeps the peak of a load lower.
void fillMesh(qel::scene::CMeshO &mesh, qel::io::ply::PlyMeshData &&data);

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
