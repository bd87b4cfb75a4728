#pragma once

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {
namespace io {
namespace ply {

/// A triangle mesh as PLY files carry it, independent of any mesh class: flat arrays that
/// the reader fills and the writer reads. Optional arrays are either empty or hold one
/// entry per vertex (or per triangle); `mask` (PlyMask bits) tells which were read.
struct PlyMeshData
{
    std::vector<double> positions;            ///< x y z per vertex
    std::vector<float> normals;               ///< nx ny nz per vertex
    std::vector<std::uint8_t> vertexColors;   ///< r g b a per vertex
    std::vector<float> vertexQuality;         ///< one per vertex
    std::vector<std::uint32_t> faces;         ///< three vertex indices per triangle
    std::vector<std::uint8_t> faceColors;     ///< r g b a per triangle
    int mask = 0;
    QList<QByteArray> comments;

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t faceCount() const { return faces.size() / 3; }
    bool hasNormals() const { return !normals.empty(); }
    bool hasVertexColors() const { return !vertexColors.empty(); }
    bool hasVertexQuality() const { return !vertexQuality.empty(); }
    bool hasFaceColors() const { return !faceColors.empty(); }
    void clear() { *this = PlyMeshData(); }
};

} // namespace ply
} // namespace io
} // namespace qel
