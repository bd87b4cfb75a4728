#pragma once

#include "vannet/ply/PlyHeader.h"
#include "vannet/ply/PlyMeshData.h"
#include "vannet/ply/PlyMeshSink.h"

#include <QString>
#include <functional>

namespace qel {
namespace io {
namespace ply {

/// Reads PLY files (ASCII, binary little and big endian) into a PlyMeshData.
///
/// A PLY file comes from outside, so nothing in it is trusted: every declared count is
/// checked against the bytes that are really there before anything is allocated, every
/// face index against the vertex count, and every failure names the file and the place
/// (header line, element and entry, or data line). A failed read leaves the target empty.
class PlyReader
{
public:
    /// Called while reading with a position from 0 to 100 (vertices 0 to 50, faces 50 to
    /// 100) and a text; returning false stops the read, which then fails as aborted.
    using ProgressCallback = std::function<bool(int position, const char *text)>;

    enum class Status { Ok, CannotOpen, BadHeader, BadData, Aborted };

    void setProgressCallback(ProgressCallback callback) { m_Progress = std::move(callback); }

    /// Reads only the header of the file.
    bool readHeader(const QString &fileName, PlyHeader &header);
    /// Reads the whole file. A sink, when given, is offered the file and may take its
    /// vertices and triangles straight away (see PlyMeshSink); mesh then holds only the mask
    /// and the comments. A failed read leaves the sink cancelled.
    bool read(const QString &fileName, PlyMeshData &mesh, PlyMeshSink *sink = nullptr);
    /// Reads a file image already in memory; `label` stands for the file name in messages.
    bool readBuffer(const char *data, std::size_t size, const QString &label, PlyMeshData &mesh,
                    PlyMeshSink *sink = nullptr);

    Status status() const { return m_Status; }
    QString errorString() const { return m_Error; }

private:
    bool fail(Status status, const QString &label, const QString &message);

    ProgressCallback m_Progress;
    Status m_Status = Status::Ok;
    QString m_Error;
};

} // namespace ply
} // namespace io
} // namespace qel
