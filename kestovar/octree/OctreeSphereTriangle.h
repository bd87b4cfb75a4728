#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"
#include "kestovar/octree/OctreeBase.h"
#include "kestovar/octree/SphereNode.h"

namespace qel {
namespace scene {
class CFaceO;
class CMeshO;
} // namespace scene
namespace collision {

/// A node of the triangle octree. A face goes into every deepest leaf whose sphere meets
/// the face's bounding sphere, so one face may sit in several leaves. A lazily built node
/// gets eight child slots when first entered; a slot stays null where no face reached.
class KESTOVAR_EXPORT OctreeSphereTriangleNode : public SphereNode<OctreeSphereTriangleNode, qel::scene::CFaceO>
{
public:
    using sCollisionNodes = Pair;

    OctreeSphereTriangleNode(const Vector4 &centre, double radius, int depthLeft, const double *distance, bool lazy,
                             OctreeSphereTriangleNode *parent);
    ~OctreeSphereTriangleNode() override;

    /// Fully built trees: appends the face to every leaf below whose sphere meets it.
    bool addFace(const qel::scene::CFaceO *face);
    /// Lazy insertion depthLeft levels down.
    void addOptimizedFace(const qel::scene::CFaceO *face, int depthLeft);
    /// Whether the node's construction sphere meets the face's bounding sphere.
    static bool checkInside(const OctreeSphereTriangleNode *node, const qel::scene::CFaceO *face);
    void updateCollisionFlags(OctreeSphereTriangleNode *other) { traverse(other, nullptr); }
    /// The faces of every leaf below, in child order, duplicates kept (caller owns).
    ItemList *getRecursiveFaces() const;
    void appendRecursiveFaces(ItemList &out) const;
    /// Drops empty leaves and inner nodes left without children; keeps the order.
    void optimize();
    /// Moves the leaves of the levels below the cut up to the cut node.
    void shrink(int cut, int depthLeft, OctreeSphereTriangleNode *cutNode, std::vector<OctreeSphereTriangleNode *> &leaves);
};

/// Sphere octree over the triangles of one mesh. Two trees are intersected node against
/// node where their spheres come closer than the collision distance; the triangle pairs of
/// the surviving leaf pairs are then tested in parallel, stopping at the first contact.
/// Used by the trajectory engine on the faces of collision groups.
class KESTOVAR_EXPORT OctreeSphereTriangle : public OctreeBase
{
public:
    using Node = OctreeSphereTriangleNode;
    using Vector4 = Node::Vector4;
    using Matrix = Node::Matrix;
    using FaceList = Node::ItemList;
    using PairList = std::deque<Node::sCollisionNodes *>;

    OctreeSphereTriangle(unsigned int depth, const Vector4 &centre, double radius, bool lazy);
    ~OctreeSphereTriangle() override;
    OctreeSphereTriangle(const OctreeSphereTriangle &) = delete;
    OctreeSphereTriangle &operator=(const OctreeSphereTriangle &) = delete;

    /// Places the tree at m (absolute: the construction coordinates are kept, so placing
    /// at the identity returns every node to where it was built).
    OctreeSphereTriangle &operator*=(const Matrix &m);
    const Matrix *getLastTransform() const { return &m_LastTransform; }
    const Node *getRootNode() const { return mp_Root; }
    void setDistance(double distance) { m_Distance = distance; }
    void addOptimizedFace(const qel::scene::CFaceO *face) { mp_Root->addOptimizedFace(face, int(m_Depth)); }
    void fillUpOctreeLeafs(qel::scene::CMeshO *mesh);
    void fillUpOptimizedOctreeLeafs(qel::scene::CMeshO *mesh);
    /// The overlapping node pairs, the deeper tree's node first (this tree on equal
    /// depths); the caller owns the list (free it with recycleCollisionNodeList).
    PairList *getCollisions(OctreeSphereTriangle &other);
    /// Marks the overlaps and returns this tree's reached leaf face lists (caller owns the
    /// outer list only).
    std::deque<FaceList *> *getCollisionPoints(OctreeSphereTriangle &other);
    void updateCollisionFlags(OctreeSphereTriangle &other);
    void resetAllFlags() { mp_Root->resetFlags(true); }
    /// Whether any face pair of the listed node pairs touches under the elements'
    /// matrices; runs on its own pool and stops at the first contact.
    static bool hasCollision(PairList *pairs, ElementMatrixMap *matrices);
    static void recycleCollisionNodeList(PairList *pairs);
    void optimize() { mp_Root->optimize(); }
    /// Flattens the tree to newDepth levels (refused with a log line when deeper).
    void shrink(int newDepth);
    int size() const { return mp_Root->size(); }
    /// Estimated bytes of a full tree of that depth.
    static int calculateMemory(int depth);
    void dump() const {}
    unsigned int getDepth() const { return m_Depth; }

private:
    void calculateDepth(const Node *node, unsigned int level);
    Node *first(OctreeSphereTriangle &other, Node *&second);

    Node *mp_Root;
    Vector4 m_Center;
    double m_Distance = 0.0;
    Matrix m_LastTransform = Matrix::identity();
};

} // namespace collision
} // namespace qel
