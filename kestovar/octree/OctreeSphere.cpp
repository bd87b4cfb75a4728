/*
 * Sorts pointers to a mesh's vertices into a tree of nested spheres and finds the leaves that come
 * near another tree. build() measures the mesh, makes a lone root and fills it; addPoint() grows
 * the branches a vertex needs, and tighten() then shrinks the bounds from the leaves up. Placement
 * starts from the construction centres, and filling repeats the last one because it adds nodes and
 * changes bounds. The leaves hold raw vertex pointers, so the mesh must outlive the tree and its
 * vertices must not move in memory.
 */
#include "kestovar/octree/OctreeSphere.h"

#include "kestovar/ParallelTasks.h"

#include "ostrel/mesh/CMeshO.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace qel {
namespace collision {

using qel::scene::CMeshO;
using qel::scene::CVertexO;

namespace {

constexpr double InsideTolerance = 1e-6;

bool contains(const OctreeSphereNode::Vector4 &c, double r, const CVertexO *v)
{
    const double dx = c[0] - v->P()[0];
    const double dy = c[1] - v->P()[1];
    const double dz = c[2] - v->P()[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= r + InsideTolerance;
}

} // namespace

OctreeSphereNode::OctreeSphereNode(const Vector4 &centre, double radius, int depthLeft, const double *distance,
                                   bool lazy, OctreeSphereNode *parent)
    : SphereNode(centre, radius, depthLeft, distance, parent)
{
    if (!lazy)
        buildLevels();
    // addPoint() looks children up by m_Octant and not by list position, so the children made by
    // buildLevels() get their numbers here. A child made lazily gets its number in addPoint().
    for (std::size_t i = 0; i < m_Childs.size(); ++i)
        m_Childs[i]->m_Octant = int(i);
}

OctreeSphereNode::~OctreeSphereNode() = default;

bool OctreeSphereNode::checkInside(const CVertexO *v) const
{
    return contains(m_BaseCenter, m_BaseRadius, v);
}

// Works in construction coordinates: a node's box is merged from its own list and its children's
// boxes. On false, lo and hi are left inverted (the largest double in lo, its negative in hi) and
// the node's bound is unchanged.
bool OctreeSphereNode::tighten(double lo[3], double hi[3])
{
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        lo[i] = std::numeric_limits<double>::max();
        hi[i] = -std::numeric_limits<double>::max();
    }
    if (mp_Points)
        for (const CVertexO *v : *mp_Points)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], v->P()[i]);
                hi[i] = std::max(hi[i], v->P()[i]);
                any = true;
            }
    for (OctreeSphereNode *child : m_Childs) {
        double clo[3], chi[3];
        if (!child->tighten(clo, chi))
            continue;
        any = true;
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], clo[i]);
            hi[i] = std::max(hi[i], chi[i]);
        }
    }
    if (!any)
        return false;
    // The box's sphere holds every vertex below; the node's own sphere does too, so the
    // smaller of the two is kept.
    const Vector4 centre((lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5, 1.0);
    // Half the box diagonal reaches the corners: extents of 2, 2 and 1 give 0.5 * sqrt(4 + 4 + 1)
    // = 1.5. The tolerance on top absorbs rounding.
    const double radius = 0.5 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                          (hi[2] - lo[2]) * (hi[2] - lo[2])) +
                          InsideTolerance;
    if (radius < m_BaseRadius + InsideTolerance) {
        m_BoundBaseCenter = centre;
        m_Bound = radius;
    }
    return true;
}

void OctreeSphereNode::resetBound()
{
    m_BoundBaseCenter = m_BaseCenter;
    m_Bound = m_BaseRadius + InsideTolerance;
}

// Sets one bit per axis on which the vertex lies below the centre: 4 for x, 2 for y, 1 for z.
// Below in x and z gives 4 | 1 = 5; a coordinate equal to the centre's counts as not below. The
// numbering has to agree with childGeometry() for the first try in addPoint() to hit.
int OctreeSphereNode::octantOf(const CVertexO *v) const
{
    return (v->P()[0] < m_BaseCenter[0] ? 4 : 0) | (v->P()[1] < m_BaseCenter[1] ? 2 : 0) |
           (v->P()[2] < m_BaseCenter[2] ? 1 : 0);
}

bool OctreeSphereNode::addPoint(const CVertexO *v, unsigned int depthLeft)
{
    OctreeSphereNode *node = this;
    // A measured bound may not hold the new vertex: the path goes back to the full sphere.
    node->resetBound();
    while (depthLeft > 0) {
        --depthLeft;
        // The child of the vertex's own octant holds it (the children cover the ball
        // octant by octant), so a leaf gathers the vertices of one octant cell and its
        // measured bound shrinks by half per level. Only at the rounding edge of a sphere
        // another child that holds the vertex is taken.
        OctreeSphereNode *next = nullptr;
        const int octant = node->octantOf(v);
        for (OctreeSphereNode *child : node->m_Childs)
            if (child->m_Octant == octant) {
                if (child->checkInside(v))
                    next = child;
                break;
            }
        // k = 0 tries the vertex's own octant, then k = 1 .. 8 try the others in order; for octant
        // 5 that is 5, 0, 1, 2, 3, 4, 6, 7. The first sphere that holds the vertex wins, so it
        // enters a single child even where spheres overlap.
        for (int k = 0; k < 9 && !next; ++k) {
            const int candidate = k == 0 ? octant : k - 1;
            if (k > 0 && candidate == octant)
                continue;
            OctreeSphereNode *existing = nullptr;
            for (OctreeSphereNode *child : node->m_Childs)
                if (child->m_Octant == candidate)
                    existing = child;
            if (existing) {
                if (existing->checkInside(v))
                    next = existing;
                continue;
            }
            Vector4 c;
            double r;
            childGeometry(node->m_BaseCenter, node->m_BaseRadius, candidate, c, r);
            // Tested before a node is allocated, so a sphere that misses the vertex leaves no
            // empty child behind.
            if (contains(c, r, v)) {
                next = new OctreeSphereNode(c, r, int(depthLeft), node->mp_Distance, true, node);
                next->m_Octant = candidate;
                node->m_Childs.push_back(next);
            }
        }
        if (!next)
            return false;
        node = next;
        node->resetBound();
    }
    node->leafList().push_back(v);
    return true;
}

OctreeSphere::OctreeSphere(unsigned int depth, const Vector4 &centre, double radius, bool lazy)
    : OctreeBase(depth), mp_Root(nullptr), m_Center(centre), m_Radius(radius)
{
    // The nodes get the address of m_Distance, not its value, which ties them to this tree
    // object's place in memory.
    mp_Root = new Node(centre, radius, int(depth), &m_Distance, lazy, nullptr);
}

OctreeSphere::~OctreeSphere()
{
    delete mp_Root;
}

// The caller owns the returned tree. A mesh without live vertices gives a root of radius 0 at the
// origin.
OctreeSphere *OctreeSphere::build(CMeshO &mesh, unsigned int depth, int percentage)
{
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {-lo[0], -lo[1], -lo[2]};
    bool any = false;
    for (const CVertexO &v : mesh.vert) {
        if (v.IsD())
            continue;
        any = true;
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], v.P()[i]);
            hi[i] = std::max(hi[i], v.P()[i]);
        }
    }
    Vector4 centre(0.0, 0.0, 0.0, 1.0);
    double radius = 0.0;
    if (any) {
        centre = Vector4((lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5, 1.0);
        radius = 0.5 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                 (hi[2] - lo[2]) * (hi[2] - lo[2]));
    }
    auto *tree = new OctreeSphere(depth, centre, radius, true);
    tree->fillUpOctreeLeafs(mesh, percentage < 2 ? 100 : percentage);
    return tree;
}

void OctreeSphere::fillUpOctreeLeafs(CMeshO &mesh, int percentage)
{
    const unsigned int depth = m_Depth;
    std::size_t n = 0;
    for (const CVertexO &v : mesh.vert)
        if (!v.IsD())
            ++n;
    // Dense sampling inserts a run of vertices and then skips one; sparse sampling skips a run and
    // then inserts one. At 100 percent kept equals n, the division by zero makes ratio infinite,
    // and counter < ratio holds for all live vertices.
    const double kept = std::floor(double(percentage) / 100.0 * double(n));
    double ratio = double(n) / (double(n) - kept);
    const bool sparse = ratio < 2.0;
    if (sparse)
        ratio = double(n) / kept;
    double counter = 0.0;
    for (const CVertexO &v : mesh.vert) {
        if (v.IsD())
            continue;
        bool insert;
        if (sparse) {
            insert = counter > ratio;
            counter = insert ? 0.0 : counter + 1.0;
        } else {
            insert = counter < ratio;
            counter = insert ? counter + 1.0 : 0.0;
        }
        if (insert && !mp_Root->addPoint(&v, depth))
            ++m_Dropped;
    }
    // The order matters: the bounds are measured after the last insertion, because addPoint()
    // resets them along its path, and the placement comes last so that it covers new nodes and new
    // bounds.
    calculateDepth();
    double lo[3], hi[3];
    mp_Root->tighten(lo, hi);
    *this *= m_LastTransform;
}

// Has to leave the same state as operator*=, so a step added there is needed here too.
void OctreeSphere::place(const Matrix &m, int threads)
{
    if (threads <= 1) {
        *this *= m;
        return;
    }
    const double stretch = matrixStretch(m);
    m_Center = m * mp_Root->getBaseCenter();
    // The two top levels here, the up to 64 subtrees below them side by side: every node
    // is placed from its own construction centre, so the order does not matter.
    std::vector<OctreeSphereNode *> subtrees;
    mp_Root->placeNode(m, stretch);
    if (const std::vector<OctreeSphereNode *> *children = mp_Root->getChilds())
        for (OctreeSphereNode *child : *children) {
            child->placeNode(m, stretch);
            if (const std::vector<OctreeSphereNode *> *below = child->getChilds())
                subtrees.insert(subtrees.end(), below->begin(), below->end());
        }
    parallelTasks(int(subtrees.size()), threads, [&](int i) { subtrees[size_t(i)]->place(m, stretch); });
    m_LastTransform = m;
}

// m replaces the earlier placement instead of adding to it, since the centre is taken from the
// construction coordinates.
OctreeSphere &OctreeSphere::operator*=(const Matrix &m)
{
    m_Center = m * mp_Root->getBaseCenter();
    mp_Root->place(m, matrixStretch(m));
    m_LastTransform = m;
    return *this;
}

// Depth alone decides where the traversal starts: with depths 6 and 8 it is the root of the depth
// 8 tree, whichever object the call was made on. Both trees must already be placed in the same
// coordinates. The method itself does not call resetAllFlags().
void OctreeSphere::updateCollisionFlags(OctreeSphere &other, QThreadPool *pool, int threads)
{
    Node *first = other.m_Depth > m_Depth ? other.mp_Root : mp_Root;
    Node *second = first == mp_Root ? other.mp_Root : mp_Root;
    if (!pool || threads <= 1) {
        first->traverse(second, nullptr);
        return;
    }
    // Near a contact the pairs below a few top nodes hold most of the work: several tasks
    // per thread let the threads that finish early take more.
    first->traverseShared(second, 8 * threads, [pool, threads](int count, const std::function<void(int)> &task) {
        parallelTasksOn(*pool, count, threads, task);
    });
}

// Collects from this tree even when the traversal started at the other root.
void OctreeSphere::getCollisionPoints(OctreeSphere &other, std::deque<PointList *> &out, QThreadPool *pool, int threads)
{
    updateCollisionFlags(other, pool, threads);
    mp_Root->collectReached(out);
}

std::deque<OctreeSphere::PointList *> *OctreeSphere::getCollisionPoints(OctreeSphere &other)
{
    auto *out = new std::deque<PointList *>;
    getCollisionPoints(other, *out);
    return out;
}

} // namespace collision
} // namespace qel
