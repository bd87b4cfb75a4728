#include "vannet/MeshFromPly.h"

#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"
#include "vannet/ply/PlyMemory.h"

#include <new>
#include <stdexcept>

namespace qel {
namespace io {
namespace scene {
namespace ply {

namespace {

// Of a file's flag words the mesh takes the plain state bits (selected, modified, read
// and write protection, borders); deleting, visit marks and borrowed user bits are the
// mesh's own bookkeeping, and a file setting them would corrupt its counts or the
// algorithms that borrow them.
constexpr std::uint32_t FileFlagBits =
    0x1FFu & ~std::uint32_t(qel::scene::MeshElementFlags::DELETED | qel::scene::MeshElementFlags::VISITED);

/// Makes room for n more vertices, their memory (when the array grows) mapped in from
/// several threads.
void reserveVertices(qel::scene::CMeshO &mesh, std::size_t n)
{
    // Reserved but not yet touched: the huge-page hint still applies to the whole block, and
    // the block is mapped in from several threads before the fill writes it in order.
    if (mesh.vert.capacity() < mesh.vert.size() + n) {
        mesh.reserveVertices(mesh.vert.size() + n);
        qel::io::ply::prepareFreshBlock(mesh.vert.data() + mesh.vert.size(), n * sizeof(qel::scene::CVertexO));
    }
}

/// The same for faces.
void reserveFaces(qel::scene::CMeshO &mesh, std::size_t n)
{
    if (mesh.face.capacity() < mesh.face.size() + n) {
        mesh.reserveFaces(mesh.face.size() + n);
        qel::io::ply::prepareFreshBlock(mesh.face.data() + mesh.face.size(), n * sizeof(qel::scene::CFaceO));
    }
}

/// Appends n vertices (see reserveVertices); returns the first.
qel::scene::CVertexO *appendVertices(qel::scene::CMeshO &mesh, std::size_t n)
{
    reserveVertices(mesh, n);
    return n ? mesh.addVertices(n) : nullptr;
}

/// Appends n faces (see reserveFaces); returns the first.
qel::scene::CFaceO *appendFaces(qel::scene::CMeshO &mesh, std::size_t n)
{
    reserveFaces(mesh, n);
    return n ? mesh.addFaces(n) : nullptr;
}

/// Writes the records' vertices [begin, end) into the vertices from first on.
void writeVertices(qel::scene::CVertexO *first, const qel::io::ply::PlyMeshSink::Vertices &records,
                   std::size_t begin, std::size_t end)
{
    using qel::scene::Color4b;
    using qel::scene::Point3d;
    qel::scene::CVertexO *v = first + begin;
    for (std::size_t i = begin; i < end; ++i, ++v) {
        const double *p = records.positions + 3 * i;
        v->P() = Point3d(p[0], p[1], p[2]);
        if (records.normals) {
            const float *n = records.normals + 3 * i;
            v->N() = Point3d(n[0], n[1], n[2]);
        }
        if (records.colors) {
            const std::uint8_t *c = records.colors + 4 * i;
            v->C() = Color4b(c[0], c[1], c[2], c[3]);
        }
        if (records.quality)
            v->Q() = records.quality[i];
        if (records.flags)
            v->SetFlags(records.flags[i] & FileFlagBits);
    }
}

/// Points a face's corners at three vertices.
inline void setCorners(qel::scene::CFaceO &f, qel::scene::CVertexO *vertices, const std::uint32_t *corners)
{
    f.V(0) = vertices + corners[0];
    f.V(1) = vertices + corners[1];
    f.V(2) = vertices + corners[2];
}

/// Appends the file's vertices; returns the index of the first one.
std::size_t fillVertices(qel::scene::CMeshO &mesh, const qel::io::ply::PlyMeshData &data)
{
    const std::size_t nv = data.vertexCount();
    // Optional arrays are used only when they hold one record per element; the reader
    // promises that, and a mesh is never filled from beyond an array's end if it slips.
    qel::io::ply::PlyMeshSink::Vertices records;
    records.count = nv;
    records.positions = data.positions.data();
    records.normals = data.normals.size() == 3 * nv ? data.normals.data() : nullptr;
    records.colors = data.vertexColors.size() == 4 * nv ? data.vertexColors.data() : nullptr;
    records.quality = data.vertexQuality.size() == nv ? data.vertexQuality.data() : nullptr;
    records.flags = data.vertexFlags.size() == nv ? data.vertexFlags.data() : nullptr;
    const std::size_t firstVertex = mesh.vert.size();
    qel::scene::CVertexO *const first = appendVertices(mesh, nv);
    // Every vertex is written from its own record only: ranges of them fill side by side.
    qel::scene::mesh::forEachPart(nv, qel::scene::mesh::MinItemsPerPart,
                                  [&](std::size_t, std::size_t begin, std::size_t end) {
                                      writeVertices(first, records, begin, end);
                                  });
    return firstVertex;
}

/// Appends the file's faces on the vertices appended from firstVertex on.
void fillFaces(qel::scene::CMeshO &mesh, const qel::io::ply::PlyMeshData &data, std::size_t firstVertex)
{
    using qel::scene::Color4b;
    const std::size_t nf = data.faceCount();

    const bool faceColors = data.faceColors.size() == 4 * nf && mesh.hasFaceColor();
    // Per-corner colours become the face's colour (their mean) where the file gives the
    // face no colour of its own.
    const bool cornerColors = !faceColors && data.wedgeColors.size() == 12 * nf && mesh.hasFaceColor();
    const bool faceFlags = data.faceFlags.size() == nf;
    const bool faceQuality = data.faceQuality.size() == nf && mesh.hasFaceQuality();
    const bool texCoords = data.wedgeTexCoords.size() == 6 * nf && data.wedgeTexIndex.size() == nf
                           && mesh.hasWedgeTexCoord();
    qel::scene::CFaceO *const first = appendFaces(mesh, nf);
    qel::scene::CVertexO *vertices = mesh.vert.data() + firstVertex;
    // Every face (and its slot in the optional arrays) is written from its own record
    // only: ranges of them fill side by side.
    qel::scene::mesh::forEachPart(nf, qel::scene::mesh::MinItemsPerPart, [&](std::size_t, std::size_t begin,
                                                                               std::size_t end) {
        qel::scene::CFaceO *f = first + begin;
        for (std::size_t i = begin; i < end; ++i, ++f) {
            setCorners(*f, vertices, &data.faces[3 * i]);
            if (faceColors) {
                const std::uint8_t *c = &data.faceColors[4 * i];
                f->SetC(Color4b(c[0], c[1], c[2], c[3]));
            } else if (cornerColors) {
                const std::uint8_t *c = &data.wedgeColors[12 * i];
                Color4b mean;
                for (int channel = 0; channel < 4; ++channel)
                    mean[channel] = std::uint8_t((unsigned(c[channel]) + c[4 + channel] + c[8 + channel] + 1) / 3);
                f->SetC(mean);
            }
            if (faceFlags)
                f->SetFlags(data.faceFlags[i] & FileFlagBits);
            if (faceQuality)
                f->SetQ(data.faceQuality[i]);
            if (texCoords) {
                const float *uv = &data.wedgeTexCoords[6 * i];
                for (int k = 0; k < 3; ++k) {
                    qel::scene::TexCoord2f t;
                    t.u = uv[2 * k];
                    t.v = uv[2 * k + 1];
                    t.n = data.wedgeTexIndex[i];
                    f->SetWT(k, t);
                }
            }
        }
    });
}

template <typename T>
void release(std::vector<T> &array)
{
    std::vector<T>().swap(array);
}

} // namespace

MeshPlySink::MeshPlySink(qel::scene::CMeshO &mesh) : m_Mesh(mesh)
{
}

void MeshPlySink::expect(std::size_t vertices, std::size_t triangles)
{
    if (!m_Mesh.vert.empty() || !m_Mesh.face.empty())
        return;
    try {
        reserveVertices(m_Mesh, vertices);
        reserveFaces(m_Mesh, triangles);
    } catch (const std::bad_alloc &) {
        // Only a head start: begin asks again and reports what it finds.
    } catch (const std::length_error &) {
    }
}

bool MeshPlySink::begin(std::size_t vertices, std::size_t triangles, int)
{
    if (!m_Mesh.vert.empty() || !m_Mesh.face.empty())
        return false;
    m_Began = true;
    m_Vertices = appendVertices(m_Mesh, vertices);
    m_Faces = appendFaces(m_Mesh, triangles);
    return true;
}

void MeshPlySink::putVertices(std::size_t first, const qel::io::ply::PlyMeshSink::Vertices &records)
{
    writeVertices(m_Vertices + first, records, 0, records.count);
}

void MeshPlySink::putTriangles(std::size_t first, std::size_t count, const std::uint32_t *corners)
{
    for (std::size_t i = 0; i < count; ++i)
        setCorners(m_Faces[first + i], m_Vertices, corners + 3 * i);
}

void MeshPlySink::cancel()
{
    if (m_Began)
        m_Mesh.Clear();
    m_Began = false;
    m_Vertices = nullptr;
    m_Faces = nullptr;
}

void fillMesh(qel::scene::CMeshO &mesh, const qel::io::ply::PlyMeshData &data)
{
    fillFaces(mesh, data, fillVertices(mesh, data));
}

void fillMesh(qel::scene::CMeshO &mesh, qel::io::ply::PlyMeshData &&data)
{
    const std::size_t firstVertex = fillVertices(mesh, data);
    // The vertex records go before the face array is allocated: the load's peak is the
    // mesh and the face records, not the mesh and the whole file's records.
    release(data.positions);
    release(data.normals);
    release(data.vertexColors);
    release(data.vertexQuality);
    release(data.vertexFlags);
    fillFaces(mesh, data, firstVertex);
    data.clear();
}

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
