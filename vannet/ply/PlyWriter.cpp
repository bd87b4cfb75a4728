/*
 * Turns a triangle mesh into a PLY file, as text or as packed binary records. write() builds the
 * header first, then sends one record per vertex and one per face through an OutputBuffer, which
 * passes them in large blocks to a QSaveFile. The header's property order must match the order of
 * the fields in the records, so a change to one needs the same change in the other. The first
 * failed write stops both loops through ok, and the target is replaced at the end by commit().
 */
#include "vannet/ply/PlyWriter.h"

#include <QSaveFile>
#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

namespace qel {
namespace io {
namespace ply {

namespace {

/// Collects the output in a block and hands it to the file whenever it is full.
class OutputBuffer
{
public:
    // The file is held by reference and must outlive the buffer. The 256 bytes beyond Capacity
    // take the piece that crosses the limit, such as a binary vertex record of up to 32 bytes,
    // without a reallocation.
    explicit OutputBuffer(QSaveFile &file) : m_File(file) { m_Buffer.reserve(Capacity + 256); }

    // The limit is tested after the append, so false means that a flush failed; a rest below
    // Capacity stays in memory until write() flushes at its end.
    bool bytes(const void *data, std::size_t size)
    {
        const char *p = static_cast<const char *>(data);
        m_Buffer.insert(m_Buffer.end(), p, p + size);
        return m_Buffer.size() < Capacity || flush();
    }

    bool text(const char *s) { return bytes(s, std::strlen(s)); }

    template <typename T>
    bool number(T value, char separator)
    {
        char raw[64];
        // Without a precision, to_chars gives the shortest text that reads back as the same float,
        // so 0.1f becomes "0.1", whatever the locale. One byte of raw is held back for the
        // separator.
        auto result = std::to_chars(raw, raw + sizeof raw - 1, value);
        *result.ptr++ = separator;
        return bytes(raw, std::size_t(result.ptr - raw));
    }

    bool flush()
    {
        if (m_Buffer.empty())
            return true;
        // A short write is written on: the next attempt goes on or fails with the system's
        // reason ("File too large"), which the file's errorString() then holds.
        qint64 done = 0;
        bool ok = true;
        while (ok && done < qint64(m_Buffer.size())) {
            const qint64 written = m_File.write(m_Buffer.data() + done, qint64(m_Buffer.size()) - done);
            ok = written > 0;
            done += std::max<qint64>(written, 0);
        }
        // The block is dropped after a failure too, so the caller must stop at false instead of
        // going on with a gap in the file.
        m_Buffer.clear();
        return ok;
    }

private:
    static constexpr std::size_t Capacity = 1 << 20;
    QSaveFile &m_File;
    std::vector<char> m_Buffer;
};

template <typename T>
std::size_t putBinary(char *target, T value, bool swap)
{
    // Copied bytewise because the target need not be aligned: a face's indices start at offset 1
    // of its record. With swap, the int 3 stored as 03 00 00 00 becomes 00 00 00 03.
    std::memcpy(target, &value, sizeof(T));
    if (swap)
        std::reverse(target, target + sizeof(T));
    return sizeof(T);
}

} // namespace

bool PlyWriter::write(const QString &fileName, const PlyMeshData &mesh, const Options &options)
{
    m_Error.clear();
    const std::size_t nv = mesh.vertexCount();
    const std::size_t nf = mesh.faceCount();
    const bool normals = options.normals && mesh.hasNormals();
    const bool ascii = options.format == PlyFormat::Ascii;
    // True when the file's byte order differs from the machine's. On a little-endian machine
    // big-endian output gives true != false, so values are reversed, while little-endian output
    // gives false != false and is copied as it is.
    const bool swap = !ascii && ((options.format == PlyFormat::BinaryBigEndian) != (Q_BYTE_ORDER == Q_BIG_ENDIAN));

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        m_Error = QStringLiteral("%1: cannot create the file (%2)").arg(fileName, file.errorString());
        return false;
    }

    QByteArray header = "ply\nformat ";
    header += plyFormatName(options.format);
    header += " 1.0\n";
    for (const QByteArray &comment : options.comments)
        header += "comment " + comment + '\n';
    header += "element vertex " + QByteArray::number(qulonglong(nv)) + '\n';
    header += "property float x\nproperty float y\nproperty float z\n";
    if (normals)
        header += "property float nx\nproperty float ny\nproperty float nz\n";
    if (options.vertexColors)
        header += "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
    if (options.vertexQuality)
        header += "property float quality\n";
    header += "element face " + QByteArray::number(qulonglong(nf)) + '\n';
    header += "property list uchar int vertex_indices\n";
    if (options.faceColors)
        header += "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
    header += "end_header\n";

    static const std::uint8_t white[4] = {255, 255, 255, 255};
    OutputBuffer out(file);
    bool ok = out.bytes(header.constData(), std::size_t(header.size()));
    try {
        for (std::size_t v = 0; ok && v < nv; ++v) {
            float values[7];
            int n = 0;
            for (int k = 0; k < 3; ++k)
                values[n++] = float(mesh.positions[3 * v + k]);
            if (normals) {
                for (int k = 0; k < 3; ++k)
                    values[n++] = mesh.normals[3 * v + k];
            }
            // An absent colour array is replaced by white, so the record still has the four bytes
            // that the header promises.
            const std::uint8_t *rgba = mesh.hasVertexColors() ? &mesh.vertexColors[4 * v] : white;
            const float quality = mesh.hasVertexQuality() ? mesh.vertexQuality[v] : 0.0f;
            if (ascii) {
                for (int k = 0; k < n; ++k)
                    ok = ok && out.number(values[k], ' ');
                if (options.vertexColors) {
                    for (int k = 0; k < 4; ++k)
                        ok = ok && out.number(int(rgba[k]), ' ');
                }
                if (options.vertexQuality)
                    ok = ok && out.number(quality, ' ');
                ok = ok && out.text("\n");
            } else {
                // One record at a time: a call per value would cost more than the copying.
                char record[7 * 4 + 4 + 4];
                std::size_t size = 0;
                for (int k = 0; k < n; ++k)
                    size += putBinary(record + size, values[k], swap);
                if (options.vertexColors) {
                    std::memcpy(record + size, rgba, 4);
                    size += 4;
                }
                if (options.vertexQuality)
                    size += putBinary(record + size, quality, swap);
                ok = out.bytes(record, size);
            }
        }
        for (std::size_t f = 0; ok && f < nf; ++f) {
            const std::uint8_t *rgba = mesh.hasFaceColors() ? &mesh.faceColors[4 * f] : white;
            if (ascii) {
                ok = out.text("3 ");
                for (int k = 0; k < 3; ++k)
                    ok = ok && out.number(std::int32_t(mesh.faces[3 * f + k]), ' ');
                if (options.faceColors) {
                    for (int k = 0; k < 4; ++k)
                        ok = ok && out.number(int(rgba[k]), ' ');
                }
                ok = ok && out.text("\n");
            } else {
                char record[1 + 12 + 4];
                // The count is a single byte and fixed at 3, as the mesh holds triangles; a record
                // takes 13 bytes, or 17 with colours.
                record[0] = 3;
                std::size_t size = 1;
                for (int k = 0; k < 3; ++k)
                    size += putBinary(record + size, std::int32_t(mesh.faces[3 * f + k]), swap);
                if (options.faceColors) {
                    std::memcpy(record + size, rgba, 4);
                    size += 4;
                }
                ok = out.bytes(record, size);
            }
        }
        // Sends the last partly filled block, which bytes() leaves in memory while it is below
        // Capacity.
        ok = ok && out.flush();
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) {
        m_Error = QStringLiteral("%1: writing failed (%2)").arg(fileName, file.errorString());
        file.cancelWriting();
        return false;
    }
    // The last flush is checked on its own: one that fails inside commit() would not keep
    // the file from replacing the target.
    if (!file.flush() || !file.commit()) {
        m_Error = QStringLiteral("%1: writing failed (%2)").arg(fileName, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace ply
} // namespace io
} // namespace qel
