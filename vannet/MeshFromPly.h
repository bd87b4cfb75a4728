#pragma once

#include "vannet/ply/PlyMeshData.h"
#include "vannet/ply/PlyMeshSink.h"

namespace qel {
namespace scene {
class CFaceO;
class CMeshO;
class CVertexO;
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

/// Fills an empty mesh straight from the reader (see qel::io::ply::PlyMeshSink), with what
/// fillMesh writes for such a file; a mesh that holds anything is declined. cancel() leaves
/// the mesh empty.
class MeshPlySink : public qel::io::ply::PlyMeshSink
{
public:
    explicit MeshPlySink(qel::scene::CMeshO &mesh);

    /// Whether the mesh was filled by the last read (taken and not cancelled).
    bool filled() const { return m_Began; }

    /// Reserves the empty mesh's vertex and face arrays and maps their memory in.
    void expect(std::size_t vertices, std::size_t triangles) override;
    bool begin(std::size_t vertices, std::size_t triangles, int mask) override;
    void putVertices(std::size_t first, const Vertices &records) override;
    void putTriangles(std::size_t first, std::size_t count, const std::uint32_t *corners) override;
    void cancel() override;

private:
    qel::scene::CMeshO &m_Mesh;
    qel::scene::CVertexO *m_Vertices = nullptr;
    qel::scene::CFaceO *m_Faces = nullptr;
    bool m_Began = false;
};

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
