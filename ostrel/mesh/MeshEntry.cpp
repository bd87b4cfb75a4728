/*
 * Stores a mesh as a little-endian binary entry and rebuilds it. Writing emits vertices, faces and
 * optional face colours, renumbers the corners so that deleted vertices leave no gaps, and finally
 * returns to the start to put the true counts into the header. Reading takes two calls on the same
 * device: readHeader, then readBody, which checks the counts against the remaining length and
 * fills a private mesh before handing it over. Face adjacency is not stored but computed again
 * after loading.
 */
#include "ostrel/mesh/MeshEntry.h"

#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/MD5.h"
#include "kernel/util/io/WholeWrite.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace qel {
namespace scene {

namespace {

const char *const LOG_CATEGORY = "Scene";

// ---- little-endian field packing ----------------------------------------------------

inline void putU32(char *at, std::uint32_t v) { qToLittleEndian(v, at); }
inline std::uint32_t getU32(const char *at) { return qFromLittleEndian<std::uint32_t>(at); }

inline void putDouble(char *at, double d)
{
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    qToLittleEndian(bits, at);
}
inline double getDouble(const char *at)
{
    const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(at);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void putPoint(char *at, const Point3d &p)
{
    for (int i = 0; i < 3; ++i)
        putDouble(at + 8 * i, p[i]);
}
inline Point3d getPoint(const char *at)
{
    return Point3d(getDouble(at), getDouble(at + 8), getDouble(at + 16));
}

// A device may deliver fewer bytes than asked for, so reads repeat until size is reached. End of
// data and errors both give false, possibly with data partly filled.
bool readExactly(QIODevice &in, char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = in.read(data + done, size - done);
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

constexpr std::uint32_t NOT_WRITTEN = 0xFFFFFFFFu;

} // namespace

QString MeshEntry::entryName(const QString &elementName)
{
    return QStringLiteral("models/") + util::MD5::calc(elementName) + QStringLiteral(".qelmodel");
}

// The entry must start at position 0 of a seekable device, because the header is rewritten there
// at the end. After DeviceError or Aborted, whatever was written so far stays in out as an
// incomplete entry.
MeshEntry::WriteResult MeshEntry::write(QIODevice &out, const CMeshO &mesh, const bool &abort)
{
    char header[HEADER_SIZE];
    // These counts cover the whole arrays and only hold the header's place; the true ones are
    // known once deleted vertices and dropped faces have been left out.
    putU32(header, std::uint32_t(mesh.vert.size()));
    putU32(header + 4, std::uint32_t(mesh.face.size()));
    if (!qel::io::writeAll(out, header, HEADER_SIZE))
        return WriteResult::DeviceError;

    // Dense numbering of the live vertices, indexed by array position.
    std::vector<std::uint32_t> newIndex(mesh.vert.size(), NOT_WRITTEN);
    // Live vertices take consecutive numbers: slots live, deleted, live give newIndex 0,
    // NOT_WRITTEN, 1 and a vertexCount of 2, so a face using the third slot stores corner 1.
    std::uint32_t vertexCount = 0;
    char vrec[VERTEX_RECORD_SIZE];
    for (std::size_t i = 0; i < mesh.vert.size(); ++i) {
        const CVertexO &v = mesh.vert[i];
        if (v.IsD())
            continue;
        putPoint(vrec, v.cP());
        putPoint(vrec + 24, v.cN());
        putU32(vrec + 48, v.Flags());
        if (!qel::io::writeAll(out, vrec, VERTEX_RECORD_SIZE))
            return WriteResult::DeviceError;
        newIndex[i] = vertexCount++;
        if (abort)
            return WriteResult::Aborted;
    }

    // Positions of the faces that were stored. The colour pass walks this list, so colour k
    // belongs to face record k even when faces in between were dropped.
    std::vector<std::size_t> written;
    written.reserve(mesh.face.size());
    const CVertexO *base = mesh.vert.data();
    char frec[FACE_RECORD_SIZE];
    for (std::size_t fi = 0; fi < mesh.face.size(); ++fi) {
        const CFaceO &f = mesh.face[fi];
        bool skip = false;
        // Stops at the first unusable corner, so a dropped face logs one warning. The range test
        // comes first because only a pointer into this vertex array can be turned into an index.
        for (int j = 0; j < 3 && !skip; ++j) {
            const CVertexO *v = f.cV(j);
            const bool inMesh = v != nullptr && v >= base && v < base + mesh.vert.size();
            if (inMesh && v->IsD()) {
                QEL_LOG(log::Warning, LOG_CATEGORY, "vert %d is deleted!", j);
                skip = true;
            } else if (!inMesh || newIndex[std::size_t(v - base)] == NOT_WRITTEN) {
                QEL_LOG(log::Warning, LOG_CATEGORY, "vert %d not found!", j);
                skip = true;
            }
        }
        if (skip)
            continue;
        for (int j = 0; j < 3; ++j)
            putU32(frec + 4 * j, newIndex[std::size_t(f.cV(j) - base)]);
        putPoint(frec + 12, f.cN());
        // Deleted faces are not filtered out: one with three live corners is stored along with its
        // DELETED flag, and readBody takes it off the live count again.
        putU32(frec + 36, f.Flags());
        if (!qel::io::writeAll(out, frec, FACE_RECORD_SIZE))
            return WriteResult::DeviceError;
        written.push_back(fi);
        if (abort)
            return WriteResult::Aborted;
    }

    if (mesh.hasFaceColor() && !mesh.face.empty()) {
        for (std::size_t fi : written) {
            const Color4b c = mesh.face[fi].C();
            const char rgba[4] = {char(c.r), char(c.g), char(c.b), char(c.a)};
            if (!qel::io::writeAll(out, rgba, 4))
                return WriteResult::DeviceError;
        }
    }

    putU32(header, vertexCount);
    putU32(header + 4, std::uint32_t(written.size()));
    const qint64 end = out.pos();
    if (!out.seek(0) || !qel::io::writeAll(out, header, HEADER_SIZE) || !out.seek(end))
        return WriteResult::DeviceError;
    return WriteResult::Written;
}

// Leaves the device just behind the header, from where readBody measures the remaining bytes. If
// the entry is too short, header stays untouched.
bool MeshEntry::readHeader(QIODevice &in, Header &header, QString *error)
{
    char raw[HEADER_SIZE];
    if (!readExactly(in, raw, HEADER_SIZE)) {
        setError(error, QStringLiteral("The model entry is shorter than its header."));
        return false;
    }
    header.vertexCount = getU32(raw);
    header.faceCount = getU32(raw + 4);
    return true;
}

// The device must stand at the first vertex record. target is assigned only after every record has
// been decoded, so a false return leaves the caller's mesh as it was.
bool MeshEntry::readBody(QIODevice &in, const Header &header, CMeshO &target, QString *error)
{
    // A sequential device cannot tell how much is left; read it into memory first so
    // that the size check below holds for every device.
    QBuffer buffered;
    QIODevice *src = &in;
    if (in.isSequential()) {
        buffered.setData(in.readAll());
        buffered.open(QIODevice::ReadOnly);
        src = &buffered;
    }

    const std::uint64_t v = header.vertexCount;
    const std::uint64_t f = header.faceCount;
    const std::uint64_t records = v * VERTEX_RECORD_SIZE + f * FACE_RECORD_SIZE;
    const std::uint64_t withColours = records + f * COLOR_RECORD_SIZE;
    const qint64 left = src->size() - src->pos();
    const std::uint64_t available = left > 0 ? std::uint64_t(left) : 0;
    // The length alone tells whether colours follow, so it must match one of the two sums exactly;
    // without faces both are equal. Testing before allocating keeps a damaged header from
    // demanding room for records that are not there.
    if (available != records && (f == 0 || available != withColours)) {
        setError(error, QStringLiteral("The model entry holds %1 bytes of records, but its header "
                                       "announces %2 vertices and %3 faces.")
                            .arg(available).arg(v).arg(f));
        return false;
    }
    if (v > std::uint64_t(INT_MAX) || f > std::uint64_t(INT_MAX)) {
        setError(error, QStringLiteral("The model entry announces more vertices or faces than a "
                                       "mesh can hold."));
        return false;
    }
    const bool hasColours = f > 0 && available == withColours;

    CMeshO built;
    try {
        built.addVertices(std::size_t(v));
        built.addFaces(std::size_t(f));
        built.enableFFAdjacency();
        built.enableVFAdjacency();
        if (hasColours)
            built.enableFaceColor();
    } catch (const std::bad_alloc &) {
        setError(error, QStringLiteral("Not enough memory for a model of %1 vertices and %2 faces.")
                            .arg(v).arg(f));
        return false;
    } catch (const std::length_error &) {
        setError(error, QStringLiteral("Not enough memory for a model of %1 vertices and %2 faces.")
                            .arg(v).arg(f));
        return false;
    }

    // Records are decoded in blocks: one read per record would dominate the time for
    // meshes of millions of faces.
    constexpr std::size_t BLOCK_RECORDS = 4096;
    std::vector<char> block;

    built.bbox.SetNull();
    for (std::size_t first = 0; first < v; first += BLOCK_RECORDS) {
        // The last block takes what is left: 10000 vertices are read as 4096, 4096 and 1808.
        const std::size_t n = std::min<std::size_t>(BLOCK_RECORDS, std::size_t(v) - first);
        block.resize(n * VERTEX_RECORD_SIZE);
        if (!readExactly(*src, block.data(), qint64(block.size()))) {
            setError(error, QStringLiteral("The model entry ended inside its vertex records."));
            return false;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const char *rec = block.data() + k * VERTEX_RECORD_SIZE;
            CVertexO &vert = built.vert[first + k];
            vert.P() = getPoint(rec);
            vert.N() = getPoint(rec + 24);
            // Replaces the whole flag word. addVertices counted each vertex as live, so one
            // flagged deleted is subtracted again and kept out of the box.
            vert.SetFlags(getU32(rec + 48));
            if (vert.IsD())
                --built.vn;
            else
                built.bbox.Add(vert.cP());
        }
    }

    for (std::size_t first = 0; first < f; first += BLOCK_RECORDS) {
        const std::size_t n = std::min<std::size_t>(BLOCK_RECORDS, std::size_t(f) - first);
        block.resize(n * FACE_RECORD_SIZE);
        if (!readExactly(*src, block.data(), qint64(block.size()))) {
            setError(error, QStringLiteral("The model entry ended inside its face records."));
            return false;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const char *rec = block.data() + k * FACE_RECORD_SIZE;
            CFaceO &face = built.face[first + k];
            for (int j = 0; j < 3; ++j) {
                const std::uint32_t idx = getU32(rec + 4 * j);
                // Tested before the pointer is formed, since idx comes straight from the data;
                // with v = 3 the valid corners are 0, 1 and 2.
                if (idx >= v) {
                    setError(error, QStringLiteral("Face %1 of the model entry refers to vertex %2, "
                                                   "but there are only %3 vertices.")
                                        .arg(first + k).arg(idx).arg(v));
                    return false;
                }
                // The address stays valid because the vertex array got its full size above and no
                // longer grows.
                face.V(j) = &built.vert[idx];
            }
            face.N() = getPoint(rec + 12);
            face.SetFlags(getU32(rec + 36));
            if (face.IsD())
                --built.fn;
        }
    }

    if (hasColours) {
        for (std::size_t first = 0; first < f; first += BLOCK_RECORDS) {
            const std::size_t n = std::min<std::size_t>(BLOCK_RECORDS, std::size_t(f) - first);
            block.resize(n * COLOR_RECORD_SIZE);
            if (!readExactly(*src, block.data(), qint64(block.size()))) {
                setError(error, QStringLiteral("The model entry ended inside its face colours."));
                return false;
            }
            for (std::size_t k = 0; k < n; ++k) {
                const unsigned char *c = reinterpret_cast<const unsigned char *>(block.data()) + 4 * k;
                // SetC stores nothing unless face colours are enabled, which was done above under
                // the same hasColours condition.
                built.face[first + k].SetC(Color4b(c[0], c[1], c[2], c[3]));
            }
        }
    }

    // Comes after the last face record, because the links between faces have to be derived from
    // the finished corners.
    mesh::updateTopology(built);
    target = std::move(built);
    return true;
}

} // namespace scene
} // namespace qel
