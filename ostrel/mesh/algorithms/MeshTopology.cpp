#include "ostrel/mesh/algorithms/MeshTopology.h"

#include "kernel/util/HugePages.h"
#include "ostrel/mesh/algorithms/FaceChunkBounds.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"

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

/// Sorts one vertex's bucket and calls visit(first, last) for each run of one edge.
template <typename Visit>
void visitBucket(EdgeEntry *first, EdgeEntry *last, Visit &visit)
{
    // A bucket mostly holds the handful of edges leaving one vertex: insertion sort, and
    // a full sort only for the hubs of odd meshes. Entries are unique, so both give one order.
    if (last - first > 32) {
        std::sort(first, last);
    } else {
        for (EdgeEntry *i = first + (first != last ? 1 : 0); i < last; ++i) {
            const EdgeEntry item = *i;
            EdgeEntry *j = i;
            while (j > first && item < *(j - 1)) {
                *j = *(j - 1);
                --j;
            }
            *j = item;
        }
    }
    while (first < last) {
        EdgeEntry *runEnd = first + 1;
        while (runEnd < last && largerVertexOf(*runEnd) == largerVertexOf(*first))
            ++runEnd;
        visit(static_cast<const EdgeEntry *>(first), static_cast<const EdgeEntry *>(runEnd));
        first = runEnd;
    }
}

/// Calls visit(first, last) for each run of edge entries that share one edge (vertex
/// pair), entries of a run by (face, edge). One counting pass and one scatter pass over
/// the faces, both split over threads; the only temporaries are the bucket offsets and
/// the entries, freed on return. Entries are unique, so the order in which the threads
/// scatter them does not matter: each bucket is sorted before it is visited, and the
/// result is the same as one thread's. With parallelVisit, buckets are visited by several
/// threads at once (runs in the order of (smaller, larger vertex) within each thread's
/// range of vertices): visit may then write only what belongs to the run's own entries,
/// and nothing shared by two (face, edge) pairs; otherwise runs come in that order from
/// the calling thread.
template <typename Offset, typename Visit>
void forEachEdgeRunWith(const CMeshO &m, bool parallelVisit, Visit visit)
{
    const CVertexO *base = m.vert.data();
    const std::size_t vertexCount = m.vert.size();
    const std::size_t faceCount = m.face.size();

    // start[a + 1] counts the edges whose smaller vertex is a; the prefix sum turns it
    // into the bucket's first slot, and the scatter below advances it to the bucket's
    // end, which is where bucket a + 1 begins: no second offset array is needed. Threads
    // count and scatter into it with atomic increments.
    std::vector<Offset> start(vertexCount + 2, 0);
    std::vector<std::size_t> partTotals(MaxParts, 0);
    forEachPart(faceCount, MinItemsPerPart, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t total = 0;
        for (std::size_t fi = begin; fi < end; ++fi) {
            const CFaceO &f = m.face[fi];
            if (f.IsD() || !hasCorners(f))
                continue;
            for (int j = 0; j < 3; ++j) {
                const std::size_t a = std::size_t(f.V(j) - base);
                const std::size_t b = std::size_t(f.V1(j) - base);
                __atomic_fetch_add(&start[std::min(a, b) + 2], Offset(1), __ATOMIC_RELAXED);
            }
            total += 3;
        }
        partTotals[part] = total;
    });
    std::size_t total = 0;
    for (std::size_t t : partTotals)
        total += t;
    if (total == 0)
        return;
    for (std::size_t i = 2; i < start.size(); ++i)
        start[i] += start[i - 1];

    // Left uninitialised: every slot is written once by the scatter.
    std::unique_ptr<EdgeEntry[]> entries(new EdgeEntry[total]);
    qel::util::prepareFreshBlock(entries.get(), total * sizeof(EdgeEntry));
    forEachPart(faceCount, MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t fi = begin; fi < end; ++fi) {
            const CFaceO &f = m.face[fi];
            if (f.IsD() || !hasCorners(f))
                continue;
            for (int j = 0; j < 3; ++j) {
                std::uint64_t a = std::uint64_t(f.V(j) - base);
                std::uint64_t b = std::uint64_t(f.V1(j) - base);
                if (a > b)
                    std::swap(a, b);
                const Offset slot = __atomic_fetch_add(&start[a + 1], Offset(1), __ATOMIC_RELAXED);
                entries[slot] = packEdge(b, fi, j);
            }
        }
    });

    auto visitVertices = [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end; ++v)
            visitBucket(entries.get() + start[v], entries.get() + start[v + 1], visit);
    };
    if (parallelVisit)
        forEachPart(vertexCount, MinItemsPerPart, visitVertices);
    else
        visitVertices(0, 0, vertexCount);
}

void checkIndexLimit(const CMeshO &m)
{
    constexpr std::size_t IndexLimit = std::size_t(std::numeric_limits<int>::max());
    if (m.vert.size() > IndexLimit || m.face.size() > IndexLimit)
        throw std::length_error("mesh too large for its edge index");
}

template <typename Visit>
void forEachEdgeRun(const CMeshO &m, bool parallelVisit, Visit visit)
{
    checkIndexLimit(m);
    // Offsets of up to 3 * faces half-edges: 32 bits hold them for all but giant meshes.
    if (3 * m.face.size() <= std::size_t(std::numeric_limits<std::uint32_t>::max()))
        forEachEdgeRunWith<std::uint32_t>(m, parallelVisit, visit);
    else
        forEachEdgeRunWith<std::size_t>(m, parallelVisit, visit);
}

/// Links the faces of one edge's run in a ring: each face points at the next one around
/// the edge, the last back at the first; a lone edge thus points at its own face. Writes
/// only the link slots of the run's own (face, edge) pairs.
void linkRing(CMeshO &m, const EdgeEntry *first, const EdgeEntry *last)
{
    for (const EdgeEntry *k = first; k < last; ++k) {
        const EdgeEntry next = k + 1 < last ? *(k + 1) : *first;
        m.face[faceOf(*k)].SetFF(edgeOf(*k), &m.face[faceOf(next)], edgeOf(next));
    }
}

/// Switches face-face adjacency on with every link null (deleted faces and faces without
/// all corners keep those).
void clearFaceFaceLinks(CMeshO &m)
{
    // A freshly switched-on array holds null links already.
    const bool fresh = !m.hasFFAdjacency();
    m.enableFFAdjacency();
    if (fresh)
        return;
    forEachPart(m.face.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t fi = begin; fi < end; ++fi)
            for (int j = 0; j < 3; ++j)
                m.face[fi].SetFF(j, nullptr, -1);
    });
}

/// Clears the face links of faces that take no part in the fans (vertex-face adjacency
/// switched on).
void clearUnlinkedFans(CMeshO &m)
{
    forEachPart(m.face.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t fi = begin; fi < end; ++fi) {
            CFaceO &f = m.face[fi];
            if (f.IsD() || !hasCorners(f))
                for (int j = 0; j < 3; ++j)
                    f.SetVF(j, nullptr, -1);
        }
    });
}

/// Builds the fans of the vertices in [begin, end): each fan runs from the vertex's last
/// face back to its first, in face order. Walks, in face order, the faces that can use
/// these vertices and links only the corners on them, so ranges build side by side and
/// the fans come out as one thread builds them (the link slots of one face's corners are
/// separate).
void buildFans(CMeshO &m, const FaceChunkBounds &chunks, std::size_t begin, std::size_t end)
{
    CVertexO *base = m.vert.data();
    for (std::size_t vi = begin; vi < end; ++vi) {
        m.vert[vi].VFp() = nullptr;
        m.vert[vi].VFi() = -1;
    }
    chunks.forFacesTouching(begin, end, [&](std::size_t fi) {
        CFaceO &f = m.face[fi];
        if (f.IsD() || !hasCorners(f))
            return;
        for (int j = 0; j < 3; ++j) {
            CVertexO *v = f.V(j);
            const std::size_t vi = std::size_t(v - base);
            if (vi < begin || vi >= end)
                continue;
            f.SetVF(j, v->VFp(), v->VFi());
            v->VFp() = &f;
            v->VFi() = j;
        }
    });
}

/// Face-face links of the edges whose smaller vertex lies in [begin, end), gathered from
/// these vertices' fans (built already): a vertex's edges are those of its corners, each
/// taken once, at its smaller end. The bucket holds the same entries the edge table of
/// forEachEdgeRun gives that vertex, so the rings come out the same; nothing is allocated
/// per face. bucket is the calling thread's scratch.
void linkFromFans(CMeshO &m, std::size_t begin, std::size_t end, std::vector<EdgeEntry> &bucket)
{
    const CVertexO *base = m.vert.data();
    auto visit = [&m](const EdgeEntry *first, const EdgeEntry *last) { linkRing(m, first, last); };
    for (std::size_t vi = begin; vi < end; ++vi) {
        bucket.clear();
        forEachFaceAroundVertex(m.vert[vi], [&](CFaceO &f, int corner) {
            const std::size_t fi = m.index(f);
            // The edge leaving this corner; an edge from the vertex to itself (a
            // degenerate face) is taken here only, where it starts.
            const std::uint64_t next = std::uint64_t(f.V1(corner) - base);
            if (next >= vi)
                bucket.push_back(packEdge(next, fi, corner));
            // The edge arriving at this corner.
            const std::uint64_t previous = std::uint64_t(f.V2(corner) - base);
            if (previous > vi)
                bucket.push_back(packEdge(previous, fi, (corner + 2) % 3));
        });
        visitBucket(bucket.data(), bucket.data() + bucket.size(), visit);
    }
}

} // namespace

void updateFaceFaceTopology(CMeshO &m)
{
    clearFaceFaceLinks(m);
    // Each (face, edge) pair is one entry of one run: its link slot is written once.
    forEachEdgeRun(m, true, [&](const EdgeEntry *first, const EdgeEntry *last) { linkRing(m, first, last); });
}

void updateVertexFaceTopology(CMeshO &m)
{
    m.enableVFAdjacency();
    clearUnlinkedFans(m);
    const FaceChunkBounds chunks(m);
    forEachPart(m.vert.size(), MinItemsPerPart,
                [&](std::size_t, std::size_t begin, std::size_t end) { buildFans(m, chunks, begin, end); });
}

void updateTopology(CMeshO &m)
{
    checkIndexLimit(m);
    clearFaceFaceLinks(m);
    m.enableVFAdjacency();
    clearUnlinkedFans(m);
    // A range's fans are complete once its own thread built them, so the same thread goes
    // on to link the edges whose smaller vertex is in its range.
    const FaceChunkBounds chunks(m);
    forEachPart(m.vert.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        buildFans(m, chunks, begin, end);
        std::vector<EdgeEntry> bucket;
        linkFromFans(m, begin, end, bucket);
    });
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
    // Border bits of one face share its flag word: set from one thread.
    forEachEdgeRun(m, false, [&](const EdgeEntry *first, const EdgeEntry *last) {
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
