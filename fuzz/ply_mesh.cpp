// A PLY file read and filled into a mesh as the reader plug-in does, then cleaned the way
// loading cleans it: nothing may read or write outside the mesh's arrays. Read once more
// straight into a mesh (as loading reads files in the common layout), the mesh must come
// out the same as filled from the codec's arrays, and a failed read leaves it empty.
#include "fuzz/FuzzSupport.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshClean.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "vannet/MeshFromPly.h"
#include "vannet/ply/PlyReader.h"

#include <cstring>
#include <utility>

namespace {

/// Whether two freshly filled meshes hold the same vertices and faces.
bool sameMesh(const qel::scene::CMeshO &a, const qel::scene::CMeshO &b)
{
    if (a.vert.size() != b.vert.size() || a.face.size() != b.face.size() || a.vn != b.vn || a.fn != b.fn)
        return false;
    for (std::size_t i = 0; i < a.vert.size(); ++i) {
        const auto &v = a.vert[i], &w = b.vert[i];
        // Bit by bit: a file's normals may be NaN.
        const double vq = v.Q(), wq = w.Q();
        if (std::memcmp(&v.cP(), &w.cP(), sizeof v.cP()) != 0 || std::memcmp(&v.cN(), &w.cN(), sizeof v.cN()) != 0
            || !(v.C() == w.C()) || std::memcmp(&vq, &wq, sizeof vq) != 0 || v.Flags() != w.Flags())
            return false;
    }
    for (std::size_t i = 0; i < a.face.size(); ++i)
        for (int j = 0; j < 3; ++j)
            if (a.index(a.face[i].V(j)) != b.index(b.face[i].V(j)))
                return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    qel::io::ply::PlyReader reader;
    qel::scene::CMeshO direct;
    qel::io::scene::ply::MeshPlySink sink(direct);
    qel::io::ply::PlyMeshData sunk;
    const bool sinkRead = reader.readBuffer(reinterpret_cast<const char *>(data), size, QStringLiteral("fuzz.ply"),
                                            sunk, &sink);
    if (!sinkRead && !direct.isEmpty())
        fuzz::broken(QStringLiteral("a failed read left %1 vertices in the mesh").arg(direct.vert.size()));
    qel::io::ply::PlyMeshData ply;
    if (!reader.readBuffer(reinterpret_cast<const char *>(data), size, QStringLiteral("fuzz.ply"), ply)) {
        if (sinkRead)
            fuzz::broken(QStringLiteral("read with the sink only"));
        return 0;
    }
    if (!sinkRead)
        fuzz::broken(QStringLiteral("read without the sink only"));
    if (sunk.mask != ply.mask)
        fuzz::broken(QStringLiteral("mask %1 with the sink, %2 without").arg(sunk.mask).arg(ply.mask));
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
    if (sink.filled() && !sameMesh(direct, mesh))
        fuzz::broken(QStringLiteral("the mesh filled straight from the reader differs"));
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
