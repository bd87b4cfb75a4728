#pragma once

#include <cstddef>
#include <cstdint>

namespace qel {
namespace io {
namespace ply {

/// Takes a file's vertices and triangles straight from the reader instead of the arrays of
/// PlyMeshData, for files in the layout nearly every scanner writes: binary in the
/// machine's byte order, one vertex element of fixed-size records, and faces of nothing but
/// a uchar count of 3 and three 32-bit indices. The decoded records then never exist as a
/// whole, only a few thousand at a time. Other files, and files that leave the layout on
/// the way, are read into PlyMeshData as without a sink; PlyMeshData's mask and comments
/// are set either way.
class PlyMeshSink
{
public:
    /// Some consecutive vertex records, decoded: x y z each, and where the file has them
    /// nx ny nz, r g b a, quality and the flag word (null where it has not).
    struct Vertices
    {
        std::size_t count = 0;
        const double *positions = nullptr;
        const float *normals = nullptr;
        const std::uint8_t *colors = nullptr;
        const float *quality = nullptr;
        const std::uint32_t *flags = nullptr;
    };

    virtual ~PlyMeshSink() = default;

    /// Called at most once, before begin, on a thread of the reader's own while the reader
    /// still reads the file: the counts the file's header promises, already checked against
    /// the file's size. The sink may get memory ready for them. begin need not follow (the
    /// rest of the file may leave the layout or be broken), and may come with other counts.
    /// Must not throw.
    virtual void expect(std::size_t vertices, std::size_t triangles)
    {
        (void)vertices;
        (void)triangles;
    }
    /// Called once, before any record, with the file's counts and PlyMask bits. Returns
    /// false to have the file read into PlyMeshData instead.
    virtual bool begin(std::size_t vertices, std::size_t triangles, int mask) = 0;
    /// Vertices from first on. Called from several threads at once for ranges that do not
    /// overlap, each vertex once; positions are finite.
    virtual void putVertices(std::size_t first, const Vertices &records) = 0;
    /// Triangles [first, first + count), three vertex indices each, every index below the
    /// vertex count. Called as putVertices.
    virtual void putTriangles(std::size_t first, std::size_t count, const std::uint32_t *corners) = 0;
    /// Everything put is to be dropped: the file left the layout on the way, is broken, the
    /// read was aborted, or memory ran out (also when begin itself failed with bad_alloc).
    /// Nothing is put after it.
    virtual void cancel() = 0;
};

} // namespace ply
} // namespace io
} // namespace qel
