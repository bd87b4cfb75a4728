/*
 * Flattens the mesh in two passes: the first copies live vertices and records each one's new
 * index, the second translates face corners through that table. The vertex pass must finish first,
 * because a face may refer to any vertex.
 */
#include "lisket/PlyFromMesh.h"

#include "ostrel/mesh/CMeshO.h"
#include "vannet/ply/PlyTypes.h"

#include <limits>

namespace qel {
namespace io {
namespace scene {
namespace ply {

qel::io::ply::PlyMeshData plyFromMesh(const qel::scene::CMeshO &mesh, bool withFaceColors)
{
    qel::io::ply::PlyMeshData out;
    constexpr std::uint32_t Missing = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> newIndex(mesh.vert.size(), Missing);
    out.positions.reserve(std::size_t(mesh.vn) * 3);
    out.vertexColors.reserve(std::size_t(mesh.vn) * 4);
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < mesh.vert.size(); ++i) {
        const qel::scene::CVertexO &v = mesh.vert[i];
        if (v.IsD())
            continue;
        // With four vertices of which the second is deleted, the table becomes 0, Missing, 1, 2. A
        // face on old vertices 0, 2, 3 is then written as 0, 1, 2, and one that uses old vertex 1
        // is dropped.
        newIndex[i] = next++;
        for (int k = 0; k < 3; ++k)
            out.positions.push_back(v.P()[std::size_t(k)]);
        const qel::scene::Color4b &c = v.C();
        out.vertexColors.insert(out.vertexColors.end(), {c.r, c.g, c.b, c.a});
    }

    const bool faceColors = withFaceColors && mesh.hasFaceColor();
    out.faces.reserve(std::size_t(mesh.fn) * 3);
    if (faceColors)
        out.faceColors.reserve(std::size_t(mesh.fn) * 4);
    const qel::scene::CVertexO *first = mesh.vert.data();
    for (const qel::scene::CFaceO &f : mesh.face) {
        if (f.IsD())
            continue;
        std::uint32_t corners[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            const qel::scene::CVertexO *v = f.cV(k);
            // A null corner gets the table size as its index, which fails the range check below
            // and so ends as Missing.
            const std::size_t index = v ? std::size_t(v - first) : newIndex.size();
            corners[k] = index < newIndex.size() ? newIndex[index] : Missing;
            valid = valid && corners[k] != Missing;
        }
        if (!valid)
            continue;
        // Indices and colour are appended together, after the validity check, so the colours stay
        // in step with the faces.
        out.faces.insert(out.faces.end(), corners, corners + 3);
        if (faceColors) {
            const qel::scene::Color4b c = f.C();
            out.faceColors.insert(out.faceColors.end(), {c.r, c.g, c.b, c.a});
        }
    }
    out.mask = qel::io::ply::PlyMask::VertexCoord | qel::io::ply::PlyMask::VertexColor
               | qel::io::ply::PlyMask::FaceIndex | (faceColors ? qel::io::ply::PlyMask::FaceColor : 0);
    return out;
}

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
