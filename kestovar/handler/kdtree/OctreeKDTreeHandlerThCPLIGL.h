#pragma once

#include "kestovar/handler/ConcurrentDetection.h"
#include "kestovar/handler/WorkerQueue.h"
#include "kestovar/handler/kdtree/KDTreeBaseHandler.h"
#include "kestovar/handler/kdtree/PartPointIndex.h"
#include "kestovar/octree/OctreeSphere.h"

#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

/// The default collision handler. Every collision part has a sphere octree over its
/// vertices, built once in the part's own coordinates and placed by its matrix before a
/// pass; intersecting the octrees of the moved model's parts with those of every partner
/// gives the leaves (vertex lists) that lie near the partner, and only their vertices are
/// looked up in the partner's kd-tree with the exact distance test. The lookups run on
/// query workers fed from one queue in chunks of about equal size; octree building and
/// intersection run on the handler's own pool.
///
/// Octrees are shared with handlers that took them over (the registry's copies) and live
/// as long as any of them uses them. A pass ends the same way whatever happens: the queue
/// is finished, the workers are waited for and an opened time step is finished.
///
/// Concurrent passes (method 0 only): the octrees, point indexes and group records are
/// built once by prepareConcurrentPasses; each caller's context holds octrees of its own
/// (placed and marked by its passes), its vertex marks and its results, and its passes run
/// on the calling thread alone.
class KESTOVAR_EXPORT OctreeKDTreeHandlerThCPLIGL : public KDTreeBaseHandler, public ConcurrentDetection
{
    Q_OBJECT
public:
    using LeafLists = std::deque<OctreeSphere::PointList *>;

    /// One share of the near vertices of a moved part against one partner's tree: the
    /// vertices [first, end) of the item's leaf lists taken one after the other.
    struct QueueInfoObject
    {
        virtual ~QueueInfoObject() = default;
        std::size_t first = 0;
        std::size_t end = 0;
        qel::scene::CMeshO *queryMesh = nullptr;
        qel::scene::CMeshO *partnerMesh = nullptr;
        Matrix matrix;
        ElementHandle queryPart;
        ElementHandle partnerPart;
        KDTreeType *tree = nullptr;
        /// The leaf lists; kept alive by every share of the item.
        std::shared_ptr<LeafLists> leaves;
        /// Where each leaf list starts among the item's vertices, and their number last.
        std::shared_ptr<std::vector<std::size_t>> starts;
        /// The item's vertices over all its lists.
        std::size_t vertexCount() const { return starts && !starts->empty() ? starts->back() : 0; }
        /// Calls visit(vertex) for the share's vertices in order until it answers false;
        /// false when it did.
        template <class Visit> bool forEachVertex(Visit &&visit) const
        {
            if (first >= end)
                return true;
            std::size_t list = std::size_t(std::upper_bound(starts->begin(), starts->end(), first) - starts->begin()) - 1;
            for (std::size_t at = first; at < end; ++list) {
                const OctreeSphere::PointList &l = *(*leaves)[list];
                const std::size_t from = at - (*starts)[list];
                const std::size_t to = std::min(l.size(), from + (end - at));
                for (std::size_t k = from; k < to; ++k)
                    if (!visit(l[k]))
                        return false;
                at += to - from;
            }
            return true;
        }
        /// The partner parts whose octrees met the leaves, with their point indexes: a
        /// vertex is looked up in each, through toPartner (this part's coordinates into
        /// the partner's) within radius, and the hits placed by matrix.
        struct Partner
        {
            const PartPointIndex *index = nullptr;
            /// The index's reach for radius: rules most vertices out without a search.
            std::shared_ptr<const PartPointIndex::Reach> reach;
            Matrix matrix;
            Matrix toPartner;
            double radius = 0.0;
        };
        std::shared_ptr<std::vector<Partner>> partners;
    };

    /// Depth of the part octrees.
    static constexpr unsigned int OctreeDepth = 7;

    OctreeKDTreeHandlerThCPLIGL();
    ~OctreeKDTreeHandlerThCPLIGL() override;

    static CollisionHandler *create() { return new OctreeKDTreeHandlerThCPLIGL(); }

    void calculateCollision(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                            CollisionGroupsMap *groups, ElementMatrixMap matrices) override;
    /// Both drop every cached structure: the next pass rebuilds.
    void addElement(ElementHandle &element) override;
    void removeElement(ElementHandle &element) override;
    void deInit() override;
    void reset() override;
    /// Shares the other default handler's octrees (no copy, no rebuild).
    void takeOver(CollisionHandler *other) override;

    bool octreesValid() const { return m_OctreesValid; }
    /// The part's octree, null when it has none.
    const OctreeSphere *octreeOf(const qel::scene::SceneElement *part) const;
    /// Number of octree intersections of the last pass (pairs of parts).
    int lastPairCount() const { return m_LastPairs; }
    /// Number of octree builds since construction.
    int octreeBuilds() const { return m_OctreeBuilds; }
    /// Times of the phases of the last pass, in milliseconds.
    struct Phases
    {
        double build = 0, place = 0, kdtrees = 0, pairs = 0, queries = 0, closing = 0;
        /// Vertices handed to the exact stage.
        unsigned long vertices = 0;
        /// The shares they were cut into, and the threads that looked them up (the
        /// calling one and the pool's that started before the queue was drained).
        unsigned long shares = 0;
        int threads = 0;
    };
    /// The fewest vertices a share of the exact stage holds: a pass with fewer than two
    /// shares' worth stays on the calling thread, where waking a pool thread would cost
    /// more than the lookups. Small, because a near vertex of a flat contact has a hundred
    /// and more partner vertices within the distance: a few thousand of them are most of
    /// a pass.
    static constexpr std::size_t MinShareVertices = 256;
    /// A pass of at least two shares' worth of vertices is shared only when its exact
    /// stage, at the time per vertex the calling thread took in the handler's recent
    /// passes, would take at least this many microseconds on one thread (the first pass
    /// of a handler goes by the vertices alone): a woken helper comes 0.1 ms and more
    /// after it was asked, and a near vertex of a small or pointed contact costs a tenth of
    /// one of a flat contact. Process-wide; 0 shares every pass of two shares' worth.
    static void setMinSharedExactMicroseconds(double us);
    /// The calling thread's recent time per exact-stage vertex in ns (0 before a pass).
    double exactNsPerVertex() const { return m_ExactNsPerVertex; }
    /// The fewest vertices of a moved part whose octree is placed on several threads, and
    /// of the smaller of two parts whose octrees are intersected on several threads: below,
    /// placing or intersecting on the calling thread alone takes less than waking pool
    /// threads for it (a 200,000-face jaw's tree is placed in about 0.5 ms and gains
    /// a tenth of that on four threads on a quiet machine, and loses on a busy one).
    static constexpr std::size_t MinParallelTreeVertices = 250000;
    const Phases &lastPhases() const { return m_Phases; }
    /// Whether the last pass took the moved parts' near leaves from an earlier widened
    /// traversal instead of placing and intersecting the octrees (see NearbyShare).
    bool lastPassReusedLeaves() const { return m_LastReused; }
    /// Passes often come in runs of close poses (a trajectory's candidates around one
    /// blocked step). When a pass's moved parts lie within half of this share of the
    /// distance from the previous pass's (everything else unchanged), its traversal is made
    /// at the distance widened by the share and kept: a later pass whose moved parts lie
    /// within the share of it (no vertex moved farther, everything else unchanged) takes
    /// those leaves, which hold every vertex within the distance of a partner there (only
    /// the vertices the partners' reach of the widened distance does not rule out are kept
    /// of them). The exact stage decides as always, so the contacts are the same.
    static constexpr double NearbyShare = 0.25;
    /// Whether passes keep and take widened traversals as above (the default); off, every
    /// pass places and intersects the octrees. Process-wide, for comparisons: a benchmark
    /// that repeats one pose measures a pass's own cost with it off.
    static void setReuseOfNearbyLeaves(bool on);
    static bool reusesNearbyLeaves();
    /// Within the kept widened traversal's reach: the faces around its kept vertices and
    /// around every partner vertex within the widened distance of one of them at the kept
    /// matrices (gathered once per kept traversal) hold every face a pass here would put
    /// into the groups. Where none of those meet at matrices, the pass's groups hold no
    /// meeting pair either: free. Where two meet and each has a corner closer than the
    /// distance to a vertex of the other side there, the pass puts both into the groups:
    /// blocked. Outside the reach, or with the reuse off, nothing is proven.
    ContactProof proveContact(const ElementHandle &model, const GroupBindingMap &units,
                              const ElementMatrixMap &matrices) override;

    bool prepareConcurrentPasses(ElementHandle &model, GroupBindingMap &second,
                                 const ElementMatrixMap &matrices) override;
    std::unique_ptr<Context> createPassContext() override;
    void detectInContext(Context &context, ElementHandle &model, GroupBindingMap &second, CollisionGroupsMap *groups,
                         const ElementMatrixMap &matrices) override;

protected:
    void buildOctrees(GroupBindingMap &second, ElementMatrixMap &matrices, int percentage);
    void rePositionOctrees(ElementHandle &model, GroupBindingMap &second, ElementMatrixMap &matrices);
    void placeOctree(const ElementHandle &part, OctreeSphere &octree, const Matrix &matrix);
    /// For every (moved part, partner part) pair the near leaves of the moved part, as
    /// work items on partner's kd-tree lookup (the caller supplies the tree per partner
    /// part); the total number of their vertices is added to vertices. False when a tree is
    /// missing (logged at the given level).
    bool collectWork(ElementHandle &model, const ElementSet &own, const ElementSet &partners, ElementMatrixMap &matrices,
                     const std::function<KDTreeType *(const ElementHandle &)> &treeOf, int missingLevel,
                     std::vector<QueueInfoObject> &items, unsigned long &vertices);
    /// Queues the items in shares of vertex ranges: about vertices / (4 workers) each, at
    /// least MinShareVertices, wherever the leaf lists end (a kept list may hold all of a
    /// pair's near vertices). Answers the number of shares.
    static unsigned long distribute(std::vector<QueueInfoObject> &items, unsigned long vertices, int workers,
                                    WorkerQueue<QueueInfoObject> &queue);
    /// The vertices of the items.
    static unsigned long vertexCount(const std::vector<QueueInfoObject> &items);

    QThreadPool *pool() { return mp_Pool; }
    Phases m_Phases;

    /// A moved part and a partner part whose octrees are intersected, with the near
    /// leaves of the moved part.
    struct OctreePair
    {
        ElementHandle a, b;
        OctreeSphere *ta = nullptr, *tb = nullptr;
        LeafLists near;
    };
    using OctreeOf = std::function<OctreeSphere *(const ElementHandle &)>;
    /// The parts that have an octree and a matrix (those without a matrix are logged).
    static std::vector<ElementHandle> partsWithOctree(const ElementSet &parts, const ElementMatrixMap &matrices,
                                                      const OctreeOf &octreeOf);
    /// Intersects the pair's octrees and clears their marks again; the traversal on up to
    /// threads threads of the pool (none: on the caller's).
    static void intersect(OctreePair &pair, QThreadPool *pool = nullptr, int threads = 1);
    /// The threads for placing or intersecting the octrees of parts of the given vertex
    /// counts: passThreads() from MinParallelTreeVertices on, else one.
    static int treeThreads(std::size_t vertices);
    /// The intersected pairs of every moved part (of own) with every partner part.
    std::vector<OctreePair> nearPairs(const ElementSet &own, const ElementSet &partners,
                                      const ElementMatrixMap &matrices);
    /// The pairs with each pair's near leaves replaced by one list (kept in m_Nearby) of
    /// their vertices that may lie within radius of a vertex of the partner part at
    /// matrices, by the partner index's reach of that radius; a pair whose partner has no
    /// index or matrix keeps its leaves.
    std::vector<OctreePair> nearbyVertices(const std::vector<OctreePair> &pairs, const ElementMatrixMap &matrices,
                                           double radius);
    /// Where the exact stage looks a vertex of pair's moved part up: the partner's point
    /// index, the map into the partner's coordinates at matrices and the factor a radius
    /// grows by there (the inverse's stretch, and a little more for the rounding of both).
    struct PartnerFrame
    {
        const PartPointIndex *index = nullptr;
        Matrix toPartner;
        double radiusFactor = 1.0;
    };
    /// False where the partner has no index, a part no matrix, or the partner's matrix no
    /// inverse.
    bool partnerFrame(const OctreePair &pair, const ElementMatrixMap &matrices, PartnerFrame &out) const;
    /// The work items of the pairs' near leaves (see collectWork); reads only the point
    /// indexes and the distance.
    bool itemsFromPairs(std::vector<OctreePair> &pairs, const ElementMatrixMap &matrices,
                        const std::function<KDTreeType *(const ElementHandle &)> &treeOf, int missingLevel,
                        std::vector<QueueInfoObject> &items, unsigned long &vertices) const;
    /// The lookup buffers of one thread.
    struct QueryScratch
    {
        std::vector<qel::scene::CVertexO *> hits;
        std::vector<std::pair<unsigned int, double>> ranked;
    };
    /// Looks the item's share of vertices up; false once the pass is to stop (method 2).
    static bool queryItem(QueryWorker &worker, const QueueInfoObject &item, bool perPartner, QueryScratch &scratch);

private:
    class ThreadWorker;
    class PassContext;
    struct HelperGate;
    /// Worker index's loop: looks the queue's shares up until it is drained, then
    /// finishes the worker.
    void work(WorkerQueue<QueueInfoObject> &queue, int index);
    /// Takes the calling thread's time for its m_LeadVertices into m_ExactNsPerVertex.
    void keepExactCost(double ns);
    /// Method 2 after the workers: the near vertices of different elements found by
    /// different workers (or not yet paired) are face-tested against each other.
    void globalCheck(ElementMatrixMap &matrices);

    bool m_OctreesValid = false;
    bool m_OctreesBorrowed = false;
    QThreadPool *mp_Pool;
    std::map<ElementHandle, std::shared_ptr<OctreeSphere>> m_Octrees;
    /// The parts' static point indexes, built with their octrees and shared like them.
    std::map<ElementHandle, std::shared_ptr<PartPointIndex>> m_Indexes;
    /// The query workers, kept from pass to pass; the first m_PassWorkers serve the pass
    /// that runs (worker 0 the calling thread's, the others the helpers').
    std::vector<std::unique_ptr<class QueryWorker>> m_Workers;
    std::size_t m_PassWorkers = 0;
    /// Readies the workers from m_PassWorkers up to count for the pass that runs, making
    /// those missing (the pass starts with m_PassWorkers 0).
    void readyWorkers(std::size_t count);
    int m_LastPairs = 0;
    int m_OctreeBuilds = 0;

    /// What a pass's leaves depend on besides the moved parts' matrices.
    struct PassShape
    {
        const qel::scene::SceneElement *model = nullptr;
        std::vector<std::pair<const qel::scene::SceneElement *, std::vector<const qel::scene::SceneElement *>>> units;
        double distance = 0.0;
        int builds = -1;
        bool operator==(const PassShape &o) const
        {
            return model == o.model && units == o.units && distance == o.distance && builds == o.builds;
        }
    };
    PassShape shapeOf(const ElementHandle &model, const GroupBindingMap &second) const;
    /// The farthest any vertex of the parts of own moves between the two matrix maps (an
    /// upper bound; infinity where a part has no octree or matrix, or another part's
    /// matrix differs).
    double displacement(const ElementSet &own, const ElementMatrixMap &from, const ElementMatrixMap &to) const;
    /// The moved parts' and the partners' faces provesFree tests (see there).
    struct FreeProof;
    /// The widened traversal kept for close passes, with the matrices it was made at.
    struct NearbyLeaves
    {
        bool valid = false;
        PassShape shape;
        double reach = 0.0;
        ElementMatrixMap matrices;
        std::map<const qel::scene::SceneElement *, std::vector<OctreePair>> pairs;
        /// The vertex lists the pairs name (a deque: growing moves none).
        std::deque<OctreeSphere::PointList> lists;
        /// The faces provesFree tests, gathered on its first call; null until then.
        std::shared_ptr<FreeProof> proof;
        /// Set when the faces could not be bounded (a partner without index or matrix).
        bool unprovable = false;
    } m_Nearby;
    /// Gathers m_Nearby.proof; false when the faces cannot be bounded.
    bool gatherFreeProof();
    PassShape m_PreviousShape;
    ElementMatrixMap m_PreviousMatrices;
    bool m_LastReused = false;
    /// The calling thread's time per vertex of its exact-stage shares (with their
    /// hand-over), smoothed over passes; 0 until a pass measured it.
    double m_ExactNsPerVertex = 0.0;
    /// The vertices worker 0 (the calling thread) looked up in the current pass.
    unsigned long m_LeadVertices = 0;
    /// What prepareConcurrentPasses was given: the moved model and the units.
    ElementHandle m_PreparedModel;
    GroupBindingMap m_PreparedUnits;
};

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
