#pragma once

#include "kestovar/handler/kdtree/KDTreeBaseHandler.h"
#include "kestovar/handler/kdtree/NearestDistances.h"

#include <map>
#include <set>
#include <unordered_set>
#include <vector>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

/// The exact stage of a kd-tree pass, as one query worker runs it: each vertex it is given
/// is placed by its part's matrix and looked up in a partner's tree; every tree point
/// closer than the collision distance (strictly) is a contact. What a contact produces
/// depends on the handler's method: vertex lists per element and the local distance field
/// (0 and 1), or a face test of the vertex pair until the first contact (2).
///
/// One worker per thread; finish hands the results to the handler and clears the marks
/// this worker set. begin readies a finished worker for the handler's next pass: its
/// containers keep what they allocated. A worker given its own marks (a concurrent pass, one worker per call)
/// marks vertices there instead of in the meshes and keeps its results for the caller:
/// finish hands nothing to the handler. Not copyable.
class KESTOVAR_EXPORT QueryWorker
{
public:
    using Matrix = KDTreeBaseHandler::Matrix;
    using VertexSets = std::map<const qel::scene::SceneElement *, std::set<qel::scene::CVertexO *>>;

    using Marks = std::unordered_set<const qel::scene::CVertexO *>;

    /// marks: the call's own vertex marks (owned by the caller, outliving the worker), or
    /// null for the marks in the meshes.
    explicit QueryWorker(KDTreeBaseHandler *handler, Marks *marks = nullptr);
    ~QueryWorker();
    QueryWorker(const QueryWorker &) = delete;
    QueryWorker &operator=(const QueryWorker &) = delete;

    /// Readies a finished worker for another pass of its handler (its distance and method
    /// as they are now); a new worker is ready.
    void begin();

    /// Tests one vertex of queryPart placed by m against the tree. False once the pass
    /// is to stop (method 2 found a contact, here or in another worker).
    bool query(qel::scene::CVertexO &v, const Matrix &m, KDTreeType &tree, const ElementHandle &queryPart);
    /// Tests one vertex of queryPart, placed at pt by m, against the candidates the
    /// caller put into candidates() (world positions); partner is the matrix of the
    /// candidates' part for the face test of method 2 (null: where its tree put it).
    bool queryCandidates(qel::scene::CVertexO &v, const qel::math::Vector<double, 4> &pt, const Matrix &m,
                         const ElementHandle &queryPart, const Matrix *partner = nullptr);
    std::vector<KDTreePoint> &candidates() { return m_Found; }
    /// Clears this worker's marks and hands its results on by the method. For method 2
    /// the vertex sets and tested pairs stay with the worker (for a later cross check).
    void finish();

    /// Method 2: the near vertices per element and the vertex pairs already face-tested.
    VertexSets &vertexSets() { return m_Sets; }
    /// With own marks, after finish: the near vertices per element (the caller takes the
    /// lists over) and the smallest distance per vertex.
    CollisionHandler::ElementVertexLists *takeLists();
    const OrderedDistances &localField() const { return m_Local; }
    std::set<std::uint64_t> &testedPairs() { return m_Tested; }

private:
    /// Marks the vertex as handled; false when it was marked already.
    bool mark(qel::scene::CVertexO *v);
    /// Keeps distance for v unless a smaller one is kept.
    void keepNearer(const qel::scene::CVertexO *v, double distance);

    KDTreeBaseHandler *mp_Handler;
    Marks *mp_Marks;
    double m_Distance;
    CollisionHandler::CollisionMethod m_Method;
    CollisionHandler::ElementVertexLists *mp_Lists = nullptr;
    CollisionHandler::VertexList m_Marked;
    OrderedDistances m_Local;
    /// The smallest distance per vertex while the worker runs; put in order into m_Local
    /// by finish.
    NearestDistances m_Nearest;
    std::vector<KDTreePoint> m_Found;
    VertexSets m_Sets;
    std::set<std::uint64_t> m_Tested;
    bool m_Finished = false;
};

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
