/*
 * Stores a mesh's faces in a tree of nested spheres and narrows a collision test between meshes
 * down to the faces worth testing exactly. Faces go in through a fully built tree or through
 * branches made on demand, and one face may sit in several leaves because overlapping bounding
 * spheres decide. Two placed trees are traversed to give pairs of nodes, and hasCollision() tests
 * the faces below those pairs on several threads until it finds a hit. The leaves hold raw face
 * pointers, so the mesh must outlive the tree and its faces must not move in memory.
 */
#include "kestovar/octree/OctreeSphereTriangle.h"

#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/octree/TriangleSphere.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

namespace qel {
namespace collision {

using qel::scene::CFaceO;
using qel::scene::CMeshO;

OctreeSphereTriangleNode::OctreeSphereTriangleNode(const Vector4 &centre, double radius, int depthLeft,
                                                   const double *distance, bool lazy, OctreeSphereTriangleNode *parent)
    : SphereNode(centre, radius, depthLeft, distance, parent)
{
    if (!lazy)
        buildLevels();
}

OctreeSphereTriangleNode::~OctreeSphereTriangleNode() = default;

// Tests for overlap, not containment: radii 1 and 2 at a centre distance of 3 still count.
// Neighbouring children can therefore accept the same face.
bool OctreeSphereTriangleNode::checkInside(const OctreeSphereTriangleNode *node, const CFaceO *face)
{
    const TriangleSphere::TriangleSphereInfo s = TriangleSphere::sphereOf(face);
    const double dx = node->m_BaseCenter[0] - s.center[0];
    const double dy = node->m_BaseCenter[1] - s.center[1];
    const double dz = node->m_BaseCenter[2] - s.center[2];
    return s.radius + node->m_BaseRadius >= std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool OctreeSphereTriangleNode::addFace(const CFaceO *face)
{
    if (isLeaf()) {
        mp_Points->push_back(face);
        return true;
    }
    // addFace() stands left of the || below so that it runs even after an earlier child took the
    // face; the other way round the face would stop at the first leaf.
    bool taken = false;
    for (OctreeSphereTriangleNode *child : m_Childs)
        if (child && checkInside(child, face))
            taken = child->addFace(face) || taken;
    return taken;
}

// Uses eight slots per inner node, indexed by octant and null where no face has reached.
// optimize() and shrink() pack the lists, after which a position no longer means an octant, so
// faces have to be added before either runs.
void OctreeSphereTriangleNode::addOptimizedFace(const CFaceO *face, int depthLeft)
{
    if (depthLeft <= 0) {
        leafList().push_back(face);
        return;
    }
    --depthLeft;
    if (m_Childs.empty())
        m_Childs.assign(8, nullptr);
    for (int octant = 0; octant < 8; ++octant) {
        OctreeSphereTriangleNode *child = m_Childs[std::size_t(octant)];
        if (!child) {
            // Only a child the face reaches is kept.
            Vector4 c;
            double r;
            childGeometry(m_BaseCenter, m_BaseRadius, octant, c, r);
            const TriangleSphere::TriangleSphereInfo s = TriangleSphere::sphereOf(face);
            const double dx = c[0] - s.center[0], dy = c[1] - s.center[1], dz = c[2] - s.center[2];
            // The negation of the test in checkInside(). The two must stay in step, or a face
            // would be judged differently once the slot is filled.
            if (s.radius + r < std::sqrt(dx * dx + dy * dy + dz * dz))
                continue;
            child = new OctreeSphereTriangleNode(c, r, depthLeft, mp_Distance, true, this);
            m_Childs[std::size_t(octant)] = child;
        } else if (!checkInside(child, face)) {
            continue;
        }
        child->addOptimizedFace(face, depthLeft);
    }
}

// Appends without clearing out. A face stored in several leaves comes out once per leaf, so
// callers have to cope with duplicates.
void OctreeSphereTriangleNode::appendRecursiveFaces(ItemList &out) const
{
    if (mp_Points)
        out.insert(out.end(), mp_Points->begin(), mp_Points->end());
    for (const OctreeSphereTriangleNode *child : m_Childs)
        if (child)
            child->appendRecursiveFaces(out);
}

OctreeSphereTriangleNode::ItemList *OctreeSphereTriangleNode::getRecursiveFaces() const
{
    auto *out = new ItemList;
    appendRecursiveFaces(*out);
    return out;
}

// Removes branches without faces, children first: a child that loses its last children in its own
// call is deleted by its parent in the same pass. The node the call starts on remains, marked as a
// leaf when nothing is left below it.
void OctreeSphereTriangleNode::optimize()
{
    for (OctreeSphereTriangleNode *&child : m_Childs) {
        if (!child)
            continue;
        if (!child->isLeaf()) {
            child->optimize();
            if (child->m_Childs.empty()) {
                delete child;
                child = nullptr;
            }
        } else if (!child->mp_Points || child->mp_Points->empty()) {
            delete child;
            child = nullptr;
        }
    }
    m_Childs.erase(std::remove(m_Childs.begin(), m_Childs.end(), nullptr), m_Childs.end());
    if (m_Childs.empty())
        m_Flags |= LeafFlag;
}

// Takes out inner levels and hangs the old leaves directly under the cut nodes. Shrinking depth 4
// to 2 gives cut 3: the level 1 nodes have depthLeft 3 and are the cut nodes, levels 2 and 3 are
// deleted, and the leaves of level 4 move up to level 2. Their face lists are not merged, so a cut
// node can get more than eight children.
void OctreeSphereTriangleNode::shrink(int cut, int depthLeft, OctreeSphereTriangleNode *cutNode,
                                      std::vector<OctreeSphereTriangleNode *> &leaves)
{
    if (depthLeft == cut)
        cutNode = this;
    if (isLeaf() && cut > depthLeft) {
        leaves.push_back(this);
        return;
    }
    for (OctreeSphereTriangleNode *child : m_Childs)
        if (child)
            child->shrink(cut, depthLeft - 1, cutNode, leaves);
    // Runs after the recursion has gathered the leaves. Those are spared, and the list is cleared
    // so that a node deleted further up no longer refers to them.
    if (depthLeft <= cut) {
        for (OctreeSphereTriangleNode *child : m_Childs)
            if (child && !(child->isLeaf() && cut > depthLeft - 1))
                delete child;
        m_Childs.clear();
    }
    if (cutNode == this) {
        for (OctreeSphereTriangleNode *leaf : leaves) {
            leaf->mp_Parent = this;
            m_Childs.push_back(leaf);
        }
        // The vector is shared by the whole walk; emptying it gives the next cut node its own
        // leaves alone.
        leaves.clear();
    }
}

OctreeSphereTriangle::OctreeSphereTriangle(unsigned int depth, const Vector4 &centre, double radius, bool lazy)
    : OctreeBase(depth), mp_Root(nullptr), m_Center(centre)
{
    mp_Root = new Node(centre, radius, int(depth), &m_Distance, lazy, nullptr);
}

OctreeSphereTriangle::~OctreeSphereTriangle()
{
    delete mp_Root;
}

OctreeSphereTriangle &OctreeSphereTriangle::operator*=(const Matrix &m)
{
    m_Center = m * mp_Root->getBaseCenter();
    mp_Root->place(m, matrixStretch(m));
    m_LastTransform = m;
    return *this;
}

// Needs a tree whose levels are already built, since addFace() makes no nodes.
void OctreeSphereTriangle::fillUpOctreeLeafs(CMeshO *mesh)
{
    for (const CFaceO &f : mesh->face)
        if (!f.IsD())
            mp_Root->addFace(&f);
}

void OctreeSphereTriangle::fillUpOptimizedOctreeLeafs(CMeshO *mesh)
{
    for (const CFaceO &f : mesh->face)
        if (!f.IsD())
            addOptimizedFace(&f);
    // calculateDepth() can only raise m_Depth, so the measurement has to start from 0. The root
    // counts as level 0 and its children as level 1.
    m_Depth = 0;
    if (const auto *childs = mp_Root->getChilds())
        for (const Node *child : *childs)
            if (child)
                calculateDepth(child, 1);
}

void OctreeSphereTriangle::calculateDepth(const Node *node, unsigned int level)
{
    m_Depth = std::max(m_Depth, level);
    if (const auto *childs = node->getChilds())
        for (const Node *child : *childs)
            if (child)
                calculateDepth(child, level + 1);
}

OctreeSphereTriangle::Node *OctreeSphereTriangle::first(OctreeSphereTriangle &other, Node *&second)
{
    if (other.m_Depth > m_Depth) {
        second = mp_Root;
        return other.mp_Root;
    }
    second = other.mp_Root;
    return mp_Root;
}

// The caller owns the list and its entries and returns both through recycleCollisionNodeList().
// When the other tree is deeper the traversal starts there, so a pair's first node need not come
// from this tree.
OctreeSphereTriangle::PairList *OctreeSphereTriangle::getCollisions(OctreeSphereTriangle &other)
{
    auto *pairs = new PairList;
    Node *b = nullptr;
    Node *a = first(other, b);
    a->traverse(b, pairs);
    return pairs;
}

void OctreeSphereTriangle::updateCollisionFlags(OctreeSphereTriangle &other)
{
    Node *b = nullptr;
    Node *a = first(other, b);
    a->traverse(b, nullptr);
}

std::deque<OctreeSphereTriangle::FaceList *> *OctreeSphereTriangle::getCollisionPoints(OctreeSphereTriangle &other)
{
    updateCollisionFlags(other);
    auto *out = new std::deque<FaceList *>;
    mp_Root->collectReached(*out);
    return out;
}

void OctreeSphereTriangle::recycleCollisionNodeList(PairList *pairs)
{
    if (!pairs)
        return;
    for (Node::sCollisionNodes *p : *pairs)
        delete p;
    delete pairs;
}

void OctreeSphereTriangle::shrink(int newDepth)
{
    if (newDepth > int(m_Depth)) {
        QEL_LOG(log::Warning, "Collision", "shrink not possible");
        return;
    }
    std::vector<Node *> leaves;
    mp_Root->shrink(int(m_Depth) - newDepth + 1, int(m_Depth), nullptr, leaves);
    m_Depth = std::uint32_t(newDepth);
}

// Counts the nodes of a full tree times 112: depth 1 gives (1 + 8) * 112 = 1008, depth 2 gives 73
// * 112 = 8176. Depth 8 gives 2147483632, the last result that fits 32 bits.
int OctreeSphereTriangle::calculateMemory(int depth)
{
    if (depth < 1)
        return 112;
    std::int64_t nodes = 0;
    std::int64_t level = 1;
    for (int i = 0; i <= depth; ++i) {
        nodes = std::int32_t(nodes + level);
        level *= 8;
    }
    return std::int32_t(112 * nodes);
}

namespace {

using Vector4 = OctreeSphereTriangle::Vector4;
using Matrix = OctreeSphereTriangle::Matrix;

/// A face's bounding sphere where its element's matrix puts it.
struct PlacedSphere
{
    Vector4 center;
    double radius;
};

PlacedSphere placedSphere(const CFaceO *f, const Matrix &m, double stretch)
{
    const TriangleSphere::TriangleSphereInfo s = TriangleSphere::sphereOf(f);
    return {m * s.center, s.radius * stretch};
}

// Points into the caller's matrix map, which must not change while the tasks run; the stretch is
// computed once per element.
struct MatrixOf
{
    const Matrix *matrix;
    double stretch;
};

} // namespace

// Tells whether at least one face pair below the given node pairs collides. Face positions come
// from the matrices and not from the trees' placement, so the map needs the elements of both
// sides. Null or empty pairs, or null matrices, give false.
bool OctreeSphereTriangle::hasCollision(PairList *pairs, ElementMatrixMap *matrices)
{
    if (!pairs || pairs->empty() || !matrices)
        return false;
    // Filled before the tasks start and only read afterwards, so the threads can search it without
    // a lock.
    std::unordered_map<const qel::scene::SceneElement *, MatrixOf> byElement;
    for (auto &entry : *matrices)
        byElement[entry.first.get()] = MatrixOf{&entry.second, matrixStretch(entry.second)};
    auto matrixOf = [&byElement](const CFaceO *f) -> const MatrixOf * {
        const auto *owner = static_cast<const qel::scene::SceneElement *>(f->cV(0)->owner());
        auto found = byElement.find(owner);
        return found == byElement.end() ? nullptr : &found->second;
    };

    // Relaxed loads are enough: the flag guards no other data, and a task that sees it late merely
    // tests a few more faces.
    std::atomic<bool> stop{false};
    const int entries = int(pairs->size());
    int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    int chunk;
    if (entries < threads) {
        threads = entries;
        chunk = 1;
    } else {
        // The rounded share per task: 10 pairs on 4 threads give chunk 3 and the ranges 0-3, 3-6,
        // 6-9, 9-10, ends excluded. With 9 pairs the chunk is 2 and the last task takes 6-9; with
        // 6 pairs three tasks cover them all.
        chunk = int(std::floor(double(entries) / threads + 0.5));
    }
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    auto task = [&, pairs](int from, int to) {
        Node::ItemList fa, fb;
        for (int i = from; i < to && !stop.load(std::memory_order_relaxed); ++i) {
            fa.clear();
            fb.clear();
            (*pairs)[std::size_t(i)]->first->appendRecursiveFaces(fa);
            (*pairs)[std::size_t(i)]->second->appendRecursiveFaces(fb);
            for (const CFaceO *a : fa) {
                if (!a)
                    continue;
                const MatrixOf *ma = matrixOf(a);
                if (!ma) {
                    QEL_LOG(log::Warning, "Collision", "no sceneelement defined for vertex");
                    continue;
                }
                const PlacedSphere sa = placedSphere(a, *ma->matrix, ma->stretch);
                for (const CFaceO *b : fb) {
                    if (stop.load(std::memory_order_relaxed))
                        return;
                    if (!b)
                        continue;
                    const MatrixOf *mb = matrixOf(b);
                    if (!mb)
                        continue;
                    // The spheres are compared where the matrices put the faces.
                    const PlacedSphere sb = placedSphere(b, *mb->matrix, mb->stretch);
                    const double dx = sa.center[0] - sb.center[0], dy = sa.center[1] - sb.center[1],
                                 dz = sa.center[2] - sb.center[2];
                    // Cheap rejection before the exact test; spheres that just touch still go on
                    // to faceCollides().
                    if (sa.radius + sb.radius < std::sqrt(dx * dx + dy * dy + dz * dz))
                        continue;
                    if (CollisionGroup::faceCollides(a, b, *ma->matrix, *mb->matrix)) {
                        stop.store(true);
                        return;
                    }
                }
            }
        }
    };
    int start = 0;
    for (int t = 0; t < threads && start < entries; ++t) {
        const int end = (t == threads - 1 || start + chunk > entries) ? entries : start + chunk;
        pool.start(QRunnable::create([task, start, end]() { task(start, end); }));
        start = end;
    }
    // The tasks refer to stop and, through matrixOf, to byElement, so they must have ended before
    // these locals go away.
    pool.waitForDone();
    return stop.load();
}

} // namespace collision
} // namespace qel
