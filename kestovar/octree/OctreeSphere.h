#pragma once

#include "kestovar/KestovarExport.h"
#include "kestovar/octree/OctreeBase.h"
#include "kestovar/octree/SphereNode.h"

class QThreadPool;

namespace qel {
namespace scene {
class CMeshO;
class CVertexO;
} // namespace scene
namespace collision {

/// A node of the vertex octree. Every vertex lies in exactly one leaf; children exist only
/// where vertices are, in the order they were first needed (no empty slots).
class KESTOVAR_EXPORT OctreeSphereNode : public SphereNode<OctreeSphereNode, qel::scene::CVertexO>
{
public:
    /// Not lazy: builds every level below (eight children per node) down to leaves with
    /// empty lists. Lazy: only this node.
    OctreeSphereNode(const Vector4 &centre, double radius, int depthLeft, const double *distance, bool lazy,
                     OctreeSphereNode *parent);
    ~OctreeSphereNode() override;

    /// Whether the vertex lies in the node's construction sphere (1e-6 tolerance).
    bool checkInside(const qel::scene::CVertexO *v) const;
    /// Puts the vertex into the one leaf depthLeft levels below that takes it; false (and
    /// the vertex is not stored) when no child sphere holds it.
    bool addPoint(const qel::scene::CVertexO *v, unsigned int depthLeft);
    /// The octant of the vertex around this node's centre, in child order.
    int octantOf(const qel::scene::CVertexO *v) const;
    /// The octant this node fills in its parent (0 .. 7; the root's is -1).
    int getOctant() const { return m_Octant; }
    /// Shrinks the bounding spheres of this node and the nodes below to what each holds:
    /// centred on the box around its vertices, reaching the farthest one (never larger
    /// than the construction sphere). Returns false for a node without vertices.
    bool tighten(double lo[3], double hi[3]);
    /// Marks overlaps between this tree (the first) and the other without recording.
    void updateCollisionFlags(OctreeSphereNode *other) { traverse(other, nullptr); }
    /// The item lists of the marked leaves below.
    void getCollisionPoints(std::deque<ItemList *> &out) { collectReached(out); }

private:
    void resetBound();

    int m_Octant = -1;
};

/// Sphere octree over the vertices of one mesh: the coarse stage of the default collision
/// handler. Built once in the mesh's own coordinates (root = the sphere around the mesh's
/// bounding box), placed by the part's matrix before each pass, and intersected with the
/// tree of another part to find the leaves (vertex lists) that lie near it.
class KESTOVAR_EXPORT OctreeSphere : public OctreeBase
{
public:
    using Node = OctreeSphereNode;
    using Vector4 = Node::Vector4;
    using Matrix = Node::Matrix;
    using PointList = Node::ItemList;

    OctreeSphere(unsigned int depth, const Vector4 &centre, double radius, bool lazy);
    ~OctreeSphere() override;
    OctreeSphere(const OctreeSphere &) = delete;
    OctreeSphere &operator=(const OctreeSphere &) = delete;

    /// The tree for a mesh: root around the bounding box of its live vertices, lazy, the
    /// given depth, filled with the percentage of vertices (below 2: all of them).
    static OctreeSphere *build(qel::scene::CMeshO &mesh, unsigned int depth, int percentage);

    /// Inserts a sample of the mesh's live vertices (percentage of them, evenly spread;
    /// deleted vertices neither enter nor advance the sampling) and recomputes the depth.
    void fillUpOctreeLeafs(qel::scene::CMeshO &mesh, int percentage);
    /// Places the tree at m (absolute: the construction coordinates are kept).
    OctreeSphere &operator*=(const Matrix &m);
    /// The same placement with the subtrees two levels down placed on up to threads
    /// threads (the caller's among them); the result is the same, value for value.
    void place(const Matrix &m, int threads);
    const Matrix *getLastTransform() const { return &m_LastTransform; }
    void setDistance(double distance) { m_Distance = distance; }
    double getDistance() const { return m_Distance; }
    void resetAllFlags() { mp_Root->resetFlags(true); }
    /// Marks the overlaps with the other tree (the deeper tree first) and returns the
    /// point lists of this tree's leaves that were reached; the caller owns the outer list.
    std::deque<PointList *> *getCollisionPoints(OctreeSphere &other);
    /// The same into out; with a pool and more than one thread, the traversal below the top
    /// levels runs on up to threads threads (the caller's and the pool's free ones), with
    /// the same marks and the same lists in the same order.
    void getCollisionPoints(OctreeSphere &other, std::deque<PointList *> &out, QThreadPool *pool = nullptr,
                            int threads = 1);
    /// Marks the overlaps with the other tree without collecting (threads as above).
    void updateCollisionFlags(OctreeSphere &other, QThreadPool *pool = nullptr, int threads = 1);
    /// Recomputes the depth: the deepest level that has a node.
    void calculateDepth() { m_Depth = mp_Root->deepestLevel(0); }
    const Node *getRootNode() const { return mp_Root; }
    Node *getRootNode() { return mp_Root; }
    const Vector4 &getCenter() const { return m_Center; }
    double getRadius() const { return m_Radius; }
    /// Vertex entries in all leaves.
    int size() const { return mp_Root->size(); }
    /// Vertices that fitted no child sphere while filling (normally none).
    int droppedPoints() const { return m_Dropped; }

private:
    Node *mp_Root;
    Vector4 m_Center;
    double m_Radius;
    double m_Distance = 0.0;
    Matrix m_LastTransform = Matrix::identity();
    int m_Dropped = 0;
};

} // namespace collision
} // namespace qel
