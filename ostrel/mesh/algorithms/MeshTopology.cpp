#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qel {
namespace scene {
namespace mesh {

namespace {

// One edge of a face, keyed by its two vertex indices (smaller first) so that sorting
// brings every face around an edge together.
struct EdgeRecord
{
    std::uint64_t key;
    std::uint32_t face;
    std::uint32_t edge;
    bool operator<(const EdgeRecord &o) const
    {
        return key != o.key ? key < o.key : (face != o.face ? face < o.face : edge < o.edge);
    }
};

bool hasCorners(const CFaceO &f)
{
    return f.V(0) != nullptr && f.V(1) != nullptr && f.V(2) != nullptr;
}

std::vector<EdgeRecord> sortedEdges(const CMeshO &m)
{
    // Bucket the edges by their smaller vertex (a counting sort, linear in the number of
    // edges), then order the few edges of each bucket by the larger vertex: the same
    // order as a full sort by (key, face, edge), without its n log n.
    const CVertexO *base = m.vert.data();
    const std::size_t vertexCount = m.vert.size();
    std::vector<std::uint32_t> start(vertexCount + 1, 0);
    std::size_t total = 0;
    for (const CFaceO &f : m.face) {
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            const std::size_t a = std::size_t(f.V(j) - base);
            const std::size_t b = std::size_t(f.V1(j) - base);
            ++start[std::min(a, b) + 1];
            ++total;
        }
    }
    for (std::size_t i = 1; i <= vertexCount; ++i)
        start[i] += start[i - 1];

    std::vector<EdgeRecord> edges(total);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t fi = 0; fi < m.face.size(); ++fi) {
        const CFaceO &f = m.face[fi];
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            std::uint64_t a = std::uint64_t(f.V(j) - base);
            std::uint64_t b = std::uint64_t(f.V1(j) - base);
            if (a > b)
                std::swap(a, b);
            edges[fill[a]++] = {(a << 32) | b, std::uint32_t(fi), std::uint32_t(j)};
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        // Faces were scattered in ascending order, so an insertion sort on the key keeps
        // (face, edge) ascending within equal keys; buckets hold a handful of edges.
        EdgeRecord *first = edges.data() + start[v];
        EdgeRecord *last = edges.data() + start[v + 1];
        for (EdgeRecord *i = first + (first != last ? 1 : 0); i < last; ++i) {
            const EdgeRecord item = *i;
            EdgeRecord *j = i;
            while (j > first && item < *(j - 1)) {
                *j = *(j - 1);
                --j;
            }
            *j = item;
        }
    }
    return edges;
}

/// Calls visit(start, end) for each run of sorted edge records that share one edge.
template <class Visit>
void forEachEdgeRun(const std::vector<EdgeRecord> &edges, Visit visit)
{
    std::size_t start = 0;
    while (start < edges.size()) {
        std::size_t end = start + 1;
        while (end < edges.size() && edges[end].key == edges[start].key)
            ++end;
        visit(start, end);
        start = end;
    }
}

} // namespace

void updateFaceFaceTopology(CMeshO &m)
{
    m.enableFFAdjacency();
    for (CFaceO &f : m.face)
        for (int j = 0; j < 3; ++j)
            f.SetFF(j, nullptr, -1);
    const std::vector<EdgeRecord> edges = sortedEdges(m);
    forEachEdgeRun(edges, [&](std::size_t start, std::size_t end) {
        // Ring: each face points at the next one around the edge, the last back at the
        // first; a lone edge thus points at its own face.
        for (std::size_t k = start; k < end; ++k) {
            const EdgeRecord &cur = edges[k];
            const EdgeRecord &nxt = edges[k + 1 < end ? k + 1 : start];
            m.face[cur.face].SetFF(int(cur.edge), &m.face[nxt.face], int(nxt.edge));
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
    const std::vector<EdgeRecord> edges = sortedEdges(m);
    forEachEdgeRun(edges, [&](std::size_t start, std::size_t end) {
        if (end - start == 1)
            m.face[edges[start].face].SetB(int(edges[start].edge));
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
