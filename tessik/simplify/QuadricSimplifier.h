#pragma once

#include "tessik/TessikExport.h"
#include "tessik/simplify/CandidateHeap.h"
#include "tessik/simplify/Quadric.h"
#include "kernel/util/HugePages.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qel {
namespace scene {
class CMeshO;
namespace mesh {
class FaceChunkBounds;
}
}
namespace lod {
namespace simplify {

/// The parameters of one quadric edge-collapse run. Each run has its own block, so runs
/// on different meshes never share state.
struct TESSIK_EXPORT QuadricParameters
{
    /// Faces of a better quality (2 area / longest edge^2) than this add no penalty.
    double QualityThr = 0.1;
    /// Scale of the planes through border edges, perpendicular to their face.
    double BoundaryWeight = 0.5;
    /// Smallest error a collapse is given.
    double QuadricEpsilon = 1e-15;
    /// Error scale; replaced by 1e8 / diagonal^6 of the mesh's box when ScaleIndependent.
    double ScaleFactor = 1.0;
    /// Face planes weighted by the squared face area (unnormalised normals).
    bool UseArea = true;
    /// Priorities divided by the worst quality of the faces around the new position.
    bool QualityCheck = true;
    /// The kept vertex goes to the minimiser of the summed quadric.
    bool OptimalPlacement = true;
    bool ScaleIndependent = true;
};

/// Quadric edge-collapse simplification of a CMeshO in place, in rounds.
///
/// init() builds the per-vertex quadrics of the live faces and a heap of every edge;
/// each doOptimization() collapses the cheapest edges until the mesh has the target face
/// count, no candidate is left, or the round's time budget is spent; finish() writes the
/// result into the mesh. Collapsed faces and vertices stay in the mesh's arrays flagged
/// deleted; faces whose corners merge are deleted, the others are re-pointed. There is
/// no link condition and no normal check, so the result may become non-manifold.
///
/// The mesh needs face-face adjacency for its border edges (as after a copy made by
/// copyForSimplification); without it no edge counts as a border. Corners that point
/// outside the vertex array or at deleted vertices make their face count as deleted.
/// Called from one thread (the start, the heap's purges and the end use one thread per
/// usable core inside); the object belongs to one run and the mesh must not change meanwhile.
class TESSIK_EXPORT QuadricSimplifier
{
public:
    explicit QuadricSimplifier(qel::scene::CMeshO &mesh, const QuadricParameters &parameters = QuadricParameters());
    ~QuadricSimplifier();
    QuadricSimplifier(const QuadricSimplifier &) = delete;
    QuadricSimplifier &operator=(const QuadricSimplifier &) = delete;

    /// Builds quadrics and heap; false (the run must end) when abort (may be null) was set
    /// meanwhile, which is looked at every few thousand vertices.
    bool init(const std::atomic<bool> *abort = nullptr);
    void setTargetFaces(int faces) { m_Target = faces; }
    /// Seconds per doOptimization call (0: no limit).
    void setTimeBudget(double seconds) { m_TimeBudget = seconds; }

    /// One round; true while candidates are left (whether or not the target is reached).
    bool doOptimization();
    /// Writes positions, corners and deleted flags into the mesh, rebuilds its topology,
    /// normals and box, and frees the heap and the quadrics.
    void finish();

    int faceCount() const { return m_FaceCount; }
    int vertexCount() const { return m_VertexCount; }
    std::size_t heapSize() const { return m_Heap.size(); }
    const QuadricParameters &parameters() const { return m_Parameters; }

private:
    struct Candidate
    {
        float priority;
        std::uint32_t v0;
        std::uint32_t v1;
        std::uint32_t mark;
    };
    static constexpr std::uint32_t None = 0xFFFFFFFFu;

    /// What a collapse reads of a vertex, in one record of 32 bytes, so that no record
    /// straddles two cache lines: the work jumps around the mesh in priority order, and
    /// each separate array would cost a cache miss. Whether the vertex is gone is in m_Mark.
    struct alignas(32) VertexState
    {
        qel::scene::Point3d position;
        std::uint32_t firstCorner = None; ///< head of the list of its faces' corners
        std::uint32_t visited = 0;        ///< stamp of the last neighbourhood walk
    };
    static_assert(sizeof(VertexState) == 32, "one vertex record in half a cache line");
    /// A face's corners and the links of its corners into their vertices' lists. A corner
    /// is numbered 4 * face + index, so face and index come by shifts. Aligned like the
    /// vertex records: a record that straddles two lines costs two misses.
    struct alignas(32) FaceState
    {
        std::uint32_t vertex[3] = {None, None, None};
        std::uint32_t next[3] = {None, None, None};
        std::uint32_t deleted = 1; ///< also set for faces that take no part
        std::uint32_t padding = 0;
    };

    void buildQuadrics(const qel::scene::mesh::FaceChunkBounds &chunks);
    bool buildHeap(const std::atomic<bool> *abort);
    /// The priority of collapsing v0 and v1: fan0 and fan1 call their argument with each
    /// live face around v0 and v1.
    template <typename Fan0, typename Fan1>
    float rate(std::uint32_t v0, std::uint32_t v1, Fan0 &&fan0, Fan1 &&fan1) const;
    /// Calls f with each live face around v, unlinking corners of deleted faces on the way.
    template <typename F>
    void forLiveFaces(std::uint32_t v, F &&f);
    /// The same without unlinking, for threads that only read.
    template <typename F>
    void forLiveFacesReading(std::uint32_t v, F &&f) const;
    qel::scene::Point3d placement(const Quadric &q, std::uint32_t v0, std::uint32_t v1) const;
    bool upToDate(const Candidate &c) const;
    void collapse(std::uint32_t v0, std::uint32_t v1);
    void updateHeap(std::uint32_t kept);
    /// Whether the stale candidates are to be dropped before the next pop.
    bool purgeDue() const;
    void purgeHeap();
    bool hasVertex(std::uint32_t face, std::uint32_t v) const;
    std::uint32_t &nextOf(std::uint32_t corner) { return m_Face[corner >> 2].next[corner & 3]; }
    /// Skips (and unlinks) corners of deleted faces in the list behind link.
    std::uint32_t liveCorner(std::uint32_t *link);

    qel::scene::CMeshO &m_Mesh;
    QuadricParameters m_Parameters;
    int m_Target = 0;
    double m_TimeBudget = 0.0;
    int m_FaceCount = 0;
    int m_VertexCount = 0;
    std::uint32_t m_GlobalMark = 0;
    std::uint32_t m_Stamp = 0;
    /// Squared face qualities from here up leave a rating unchanged.
    double m_SquaredQualityCap = 1e100;
    /// The smallest priority a collapse can get: the error floor over the quality bound.
    float m_FloorPriority = 0.0f;
    /// Set by the first collapse taken above the floor: from then on stale candidates are
    /// purged whenever the pushes since the last purge reach a share of the heap it left.
    bool m_AboveFloor = false;
    std::size_t m_HeapAfterPurge = 0;
    std::size_t m_PushesSincePurge = 0;

    // The per-element arrays come in whole huge pages and go back to the system when
    // freed: from the heap, a freed array of tens of megabytes stayed resident.
    qel::util::LargeArray<VertexState> m_Vertex;
    /// Per vertex: the collapse count when it last moved, Gone once it is deleted (or was
    /// deleted in the mesh from the start). Apart from the vertex records because every
    /// candidate taken from the heap looks at two of them (most candidates are stale): at
    /// 4 bytes a vertex they stay in the cache.
    qel::util::LargeArray<std::uint32_t> m_Mark;
    static constexpr std::uint32_t Gone = 0xFFFFFFFFu;
    qel::util::LargeArray<Quadric> m_Quadric;
    qel::util::LargeArray<FaceState> m_Face;
    /// Live faces and neighbours of the kept vertex, reused by every collapse.
    std::vector<std::uint32_t> m_KeptFan;
    std::vector<std::uint32_t> m_KeptNeighbours;
    CandidateHeap<Candidate> m_Heap;
};

} // namespace simplify
} // namespace lod
} // namespace qel
