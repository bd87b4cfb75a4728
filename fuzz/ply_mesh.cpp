// A PLY file read and filled into a mesh as the reader plug-in does, then cleaned the way
// loading cleans it: nothing may read or write outside the mesh's arrays.
#include "fuzz/FuzzSupport.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshClean.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "vannet/MeshFromPly.h"
#include "vannet/ply/PlyReader.h"

#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    qel::io::ply::PlyReader reader;
    qel::io::ply::PlyMeshData ply;
    if (!reader.readBuffer(reinterpret_cast<const char *>(data), size, QStringLiteral("fuzz.ply"), ply))
        return 0;
    qel::scene::CMeshO mesh;
    // The optional components the reader plug-in switches on for what the file holds.
    namespace Mask = qel::io::ply::PlyMask;
    if (ply.mask & (Mask::FaceColor | Mask::WedgeColor))
        mesh.enableFaceColor();
    if (ply.mask & Mask::FaceQuality)
        mesh.enableFaceQuality();
    if (ply.mask & Mask::WedgeTexCoord)
        mesh.enableWedgeTexCoord();
    const std::size_t vertexCount = ply.vertexCount(), faceCount = ply.faceCount();
    qel::io::scene::ply::fillMesh(mesh, std::move(ply));
    for (const auto &v : mesh.vert)
        if (v.IsD())
            fuzz::broken(QStringLiteral("the file deleted a vertex"));
    for (const auto &f : mesh.face)
        if (f.IsD())
            fuzz::broken(QStringLiteral("the file deleted a face"));
    if (std::size_t(mesh.vn) != vertexCount || std::size_t(mesh.fn) != faceCount)
        fuzz::broken(QStringLiteral("mesh holds %1/%2 of %3/%4 vertices/faces")
                         .arg(mesh.vn).arg(mesh.fn).arg(vertexCount).arg(faceCount));
    namespace mesh_ = qel::scene::mesh;
    mesh_::removeDuplicateVertices(mesh);
    mesh_::removeUnreferencedVertices(mesh);
    mesh_::updateVertexNormalsNormalizedFaceNormalized(mesh);
    mesh_::compactVertices(mesh);
    mesh_::compactFaces(mesh);
    mesh_::updateTopology(mesh);
    mesh_::updateFaceBorderFromFF(mesh);
    return 0;
}
