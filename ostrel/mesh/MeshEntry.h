#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CMeshO.h"

#include <QString>

#include <cstdint>

class QIODevice;

namespace qel {
namespace scene {

/// The binary form in which a project stores a mesh element's mesh, one archive entry
/// per element: a header (vertex count V, face count F; u32 each), V vertex records
/// (position, normal: 3 doubles each; flags: u32), F face records (three u32 corner
/// indices, normal, flags) and, when the mesh had face colours, F colour records (red,
/// green, blue, alpha). Little-endian, no padding.
///
/// Entries come from project files, which may arrive from elsewhere, so reading checks
/// the size against the header and every corner index before it builds anything, and
/// either yields a complete mesh or an error text.
class OSTREL_EXPORT MeshEntry
{
public:
    static constexpr std::uint64_t HEADER_SIZE = 8;
    static constexpr std::uint64_t VERTEX_RECORD_SIZE = 52;
    static constexpr std::uint64_t FACE_RECORD_SIZE = 40;
    static constexpr std::uint64_t COLOR_RECORD_SIZE = 4;

    struct Header
    {
        std::uint32_t vertexCount = 0;
        std::uint32_t faceCount = 0;
    };

    enum class WriteResult { Written, Aborted, DeviceError };

    /// Archive entry name for an element name: "models/" + MD5 digest + ".qelmodel".
    static QString entryName(const QString &elementName);

    /// Writes the live vertices (renumbered densely) and every face whose corners are
    /// live vertices of the mesh, deleted faces included with their flag; faces on
    /// deleted or foreign vertices are skipped with a warning. Checks abort after each
    /// record and stops at once when it is set.
    static WriteResult write(QIODevice &out, const CMeshO &mesh, const bool &abort);

    /// Reads the header. False (and the reason) when the device holds less than that.
    static bool readHeader(QIODevice &in, Header &header, QString *error = nullptr);

    /// Reads the records after the header into mesh, which is replaced only on
    /// success. Builds face-face and vertex-face adjacency and the box of the live
    /// vertices; positions, normals and flags are taken as stored.
    static bool readBody(QIODevice &in, const Header &header, CMeshO &mesh, QString *error = nullptr);
};

} // namespace scene
} // namespace qel
