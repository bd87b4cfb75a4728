#pragma once

#include "vannet/ply/PlyMeshData.h"
#include "vannet/ply/PlyTypes.h"

#include <QList>
#include <QString>

namespace qel {
namespace io {
namespace ply {

/// Writes a PlyMeshData as a PLY file. Positions and normals are written as float, colours
/// as uchar, faces as a uchar count with int indices. The file is written to a temporary
/// file first and only replaces the target when everything was written, so a failed
/// write never destroys an existing file.
class PlyWriter
{
public:
    struct Options
    {
        PlyFormat format = PlyFormat::BinaryLittleEndian;
        bool normals = false;      ///< written only when the mesh has them
        bool vertexColors = true;  ///< written as white when the mesh has none
        bool vertexQuality = false;
        bool faceColors = false;   ///< written as white when the mesh has none
        QList<QByteArray> comments;
    };

    bool write(const QString &fileName, const PlyMeshData &mesh, const Options &options);
    QString errorString() const { return m_Error; }

private:
    QString m_Error;
};

} // namespace ply
} // namespace io
} // namespace qel
