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
/// entry per vertex (or per triangle, or per corner of each triangle); `mask` (PlyMask
/// bits) tells which the file holds. A polygon of the file becomes a fan of triangles,
/// each taking the polygon's per-face values and its own corners' per-corner values.
struct PlyMeshData
{
    std::vector<double> positions;            ///< x y z per vertex
    std::vector<float> normals;               ///< nx ny nz per vertex
    std::vector<std::uint8_t> vertexColors;   ///< r g b a per vertex
    std::vector<float> vertexQuality;         ///< one per vertex
    std::vector<std::uint32_t> faces;         ///< three vertex indices per triangle
    std::vector<std::uint8_t> faceColors;     ///< r g b a per triangle
    std::vector<std::uint32_t> vertexFlags;   ///< the file's flag word per vertex
    std::vector<std::uint32_t> faceFlags;     ///< the file's flag word per triangle
    std::vector<float> faceQuality;           ///< one per triangle
    std::vector<std::uint8_t> wedgeColors;    ///< r g b a per corner: 12 per triangle
    std::vector<float> wedgeTexCoords;        ///< u v per corner: 6 per triangle
    std::vector<std::int16_t> wedgeTexIndex;  ///< texture index per triangle (with the coordinates)
    int mask = 0;
    QList<QByteArray> comments;

    std::size_t vertexCount() const { return positions.size() / 3; }
    std::size_t faceCount() const { return faces.size() / 3; }
    bool hasNormals() const { return !normals.empty(); }
    bool hasVertexColors() const { return !vertexColors.empty(); }
    bool hasVertexQuality() const { return !vertexQuality.empty(); }
    bool hasFaceColors() const { return !faceColors.empty(); }
    bool hasWedgeColors() const { return !wedgeColors.empty(); }
    bool hasWedgeTexCoords() const { return !wedgeTexCoords.empty(); }
    void clear() { *this = PlyMeshData(); }
};

} // namespace ply
} // namespace io
} // namespace qel
