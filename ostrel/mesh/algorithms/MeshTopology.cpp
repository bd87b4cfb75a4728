#include "ostrel/mesh/algorithms/MeshTopology.h"

#include "kernel/util/HugePages.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qel {
namespace scene {
namespace mesh {

namespace {

bool hasCorners(const CFaceO &f)
{
    return f.V(0) != nullptr && f.V(1) != nullptr && f.V(2) != nullptr;
}

// One edge of a face in eight bytes: the larger vertex index of the edge in the top 31
// bits, then the face index (31 bits) and the edge index (2 bits). Edges are bucketed by
// their smaller vertex, so within a bucket the plain order of these numbers is the order
// by (larger vertex, face, edge), and all faces around an edge lie next to each other.
// Indices fit because a mesh counts its live elements in an int.
using EdgeEntry = std::uint64_t;

inline EdgeEntry packEdge(std::uint64_t larger, std::size_t face, int edge)
{
    return (larger << 33) | (std::uint64_t(face) << 2) | std::uint64_t(edge);
}
inline std::uint64_t largerVertexOf(EdgeEntry e) { return e >> 33; }
inline std::size_t faceOf(EdgeEntry e) { return std::size_t((e >> 2) & 0x7FFFFFFFu); }
inline int edgeOf(EdgeEntry e) { return int(e & 3u); }

/// Calls visit(first, last) for each run of edge entries that share one edge (vertex
/// pair), runs in the order of (smaller, larger vertex), entries of a run by (face,
/// edge). One counting pass and one scatter pass over the faces; the only temporaries
/// are the bucket offsets and the entries, freed on return.
template <typename Offset, typename Visit>
void forEachEdgeRunWith(const CMeshO &m, Visit visit)
{
    const CVertexO *base = m.vert.data();
    const std::size_t vertexCount = m.vert.size();

    // start[a + 1] counts the edges whose smaller vertex is a; the prefix sum turns it
    // into the bucket's first slot, and the scatter below advances it to the bucket's
    // end, which is where bucket a + 1 begins: no second offset array is needed.
    std::vector<Offset> start(vertexCount + 2, 0);
    std::size_t total = 0;
    for (const CFaceO &f : m.face) {
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            const std::size_t a = std::size_t(f.V(j) - base);
            const std::size_t b = std::size_t(f.V1(j) - base);
            ++start[std::min(a, b) + 2];
        }
        total += 3;
    }
    if (total == 0)
        return;
    for (std::size_t i = 2; i < start.size(); ++i)
        start[i] += start[i - 1];

    // Left uninitialised: every slot is written once by the scatter.
    std::unique_ptr<EdgeEntry[]> entries(new EdgeEntry[total]);
    qel::util::adviseHugePages(entries.get(), total * sizeof(EdgeEntry));
    for (std::size_t fi = 0; fi < m.face.size(); ++fi) {
        const CFaceO &f = m.face[fi];
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            std::uint64_t a = std::uint64_t(f.V(j) - base);
            std::uint64_t b = std::uint64_t(f.V1(j) - base);
            if (a > b)
                std::swap(a, b);
            entries[start[a + 1]++] = packEdge(b, fi, j);
        }
    }

    for (std::size_t v = 0; v < vertexCount; ++v) {
        EdgeEntry *first = entries.get() + start[v];
        EdgeEntry *last = entries.get() + start[v + 1];
        // A bucket holds the handful of edges leaving one vertex: insertion sort.
        for (EdgeEntry *i = first + (first != last ? 1 : 0); i < last; ++i) {
            const EdgeEntry item = *i;
            EdgeEntry *j = i;
            while (j > first && item < *(j - 1)) {
                *j = *(j - 1);
                --j;
            }
            *j = item;
        }
        while (first < last) {
            EdgeEntry *runEnd = first + 1;
            while (runEnd < last && largerVertexOf(*runEnd) == largerVertexOf(*first))
                ++runEnd;
            visit(static_cast<const EdgeEntry *>(first), static_cast<const EdgeEntry *>(runEnd));
            first = runEnd;
        }
    }
}

template <typename Visit>
void forEachEdgeRun(const CMeshO &m, Visit visit)
{
    constexpr std::size_t IndexLimit = std::size_t(std::numeric_limits<int>::max());
    if (m.vert.size() > IndexLimit || m.face.size() > IndexLimit)
        throw std::length_error("mesh too large for its edge index");
    // Offsets of up to 3 * faces half-edges: 32 bits hold them for all but giant meshes.
    if (3 * m.face.size() <= std::size_t(std::numeric_limits<std::uint32_t>::max()))
        forEachEdgeRunWith<std::uint32_t>(m, visit);
    else
        forEachEdgeRunWith<std::size_t>(m, visit);
}

} // namespace

void updateFaceFaceTopology(CMeshO &m)
{
    // A freshly switched-on array holds null links already.
    const bool fresh = !m.hasFFAdjacency();
    m.enableFFAdjacency();
    if (!fresh) {
        for (CFaceO &f : m.face)
            for (int j = 0; j < 3; ++j)
                f.SetFF(j, nullptr, -1);
    }
    forEachEdgeRun(m, [&](const EdgeEntry *first, const EdgeEntry *last) {
        // Ring: each face points at the next one around the edge, the last back at the
        // first; a lone edge thus points at its own face.
        for (const EdgeEntry *k = first; k < last; ++k) {
            const EdgeEntry next = k + 1 < last ? *(k + 1) : *first;
            m.face[faceOf(*k)].SetFF(edgeOf(*k), &m.face[faceOf(next)], edgeOf(next));
        }
    });
}

void updateVertexFaceTopology(CMeshO &m)
{
    m.enableVFAdjacency();
    for (CVertexO &v : m.vert) {
        v.VFp() = nullptr;
        v.VFi() = -1;
    }
    for (CFaceO &f : m.face) {
        if (f.IsD() || !hasCorners(f)) {
            for (int j = 0; j < 3; ++j)
                f.SetVF(j, nullptr, -1);
            continue;
        }
        for (int j = 0; j < 3; ++j) {
            CVertexO *v = f.V(j);
            f.SetVF(j, v->VFp(), v->VFi());
            v->VFp() = &f;
            v->VFi() = j;
        }
    }
}

void updateFaceBorderFromFF(CMeshO &m)
{
    for (CFaceO &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j) {
            if (f.FFp(j) == &f)
                f.SetB(j);
            else
                f.ClearB(j);
        }
    }
}

void updateFaceBorderFromNone(CMeshO &m)
{
    for (CVertexO &v : m.vert)
        v.ClearB();
    for (CFaceO &f : m.face)
        for (int j = 0; j < 3; ++j)
            f.ClearB(j);
    forEachEdgeRun(m, [&](const EdgeEntry *first, const EdgeEntry *last) {
        if (last - first == 1)
            m.face[faceOf(*first)].SetB(edgeOf(*first));
    });
}

void updateVertexBorderFromFaceBorder(CMeshO &m)
{
    for (CVertexO &v : m.vert)
        v.ClearB();
    for (CFaceO &f : m.face) {
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            if (f.IsB(j)) {
                f.V(j)->SetB();
                f.V1(j)->SetB();
            }
        }
    }
}

} // namespace mesh
} // namespace scene
} // namespace qel
