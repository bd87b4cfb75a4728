#pragma once

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <deque>
#include <vector>

namespace qel {
namespace collision {

/// What the vertex and the triangle octrees share: a node is a sphere; its eight possible
/// children sit in the octants of the cube inscribed in it, each large enough to cover its
/// octant of the parent's ball. Nodes keep the centre they were built with and are placed
/// by applying a matrix to that centre, so repeated placements never drift and need no
/// inverse. Leaves hold a list of items (not owned).
///
/// Node is the derived node class (children are of that type), Item the stored element.
/// A tree and its nodes are used by one thread at a time: the collision marks are plain
/// fields.
template <class Node, class Item>
class SphereNode
{
public:
    using Vector4 = qel::math::Vector<double, 4>;
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using ItemList = std::deque<const Item *>;
    using Pair = std::pair<Node *, Node *>;

    enum Flag : std::uint32_t {
        LeafFlag = 1,         ///< the node has an item list
        OverlapFlag = 2,      ///< the node took part in an overlapping pair
        FirstLeafFlag = 4,    ///< a leaf of the first tree of an overlapping pair
        SecondPartnerFlag = 8 ///< the node of the second tree paired with such a leaf
    };

    /// Octant signs in child order: (+,+,+), (+,+,-), (+,-,+), (+,-,-), (-,+,+), ...
    static int octantSign(int octant, int axis) { return (octant >> (2 - axis)) & 1 ? -1 : 1; }

    /// Centre and radius of a child in the octant: the centre half way to the corner of
    /// the inscribed cube's octant, the radius reaching the parent's sphere on the axes.
    static void childGeometry(const Vector4 &c, double r, int octant, Vector4 &centre, double &radius)
    {
        const double a = std::sqrt(r * r / 3.0);
        const double h = a * 0.5;
        centre = Vector4(c[0] + octantSign(octant, 0) * h, c[1] + octantSign(octant, 1) * h,
                         c[2] + octantSign(octant, 2) * h, 1.0);
        radius = std::sqrt((r - h) * (r - h) + 2.0 * h * h);
    }

    SphereNode(const Vector4 &centre, double radius, int depthLeft, const double *distance, Node *parent)
        : mp_Parent(parent), m_Radius(radius), m_BaseRadius(radius), m_Bound(radius), mp_Distance(distance), m_Center(centre),
          m_BaseCenter(centre), m_BoundCenter(centre), m_BoundBaseCenter(centre), m_DepthLeft(depthLeft)
    {
    }
    virtual ~SphereNode()
    {
        for (Node *child : m_Childs)
            delete child;
        delete mp_Points;
    }
    SphereNode(const SphereNode &) = delete;
    SphereNode &operator=(const SphereNode &) = delete;

    Vector4 getCenter() const { return m_Center; }
    /// The placed centre of the sphere that encloses what the node holds (getRadius is
    /// its radius); the node's own centre until a tree measured its contents.
    const Vector4 &getBoundCenter() const { return m_BoundCenter; }
    const Vector4 &getBaseCenter() const { return m_BaseCenter; }
    double getRadius() const { return m_Radius; }
    int getDepthLeft() const { return m_DepthLeft; }
    bool isLeaf() const { return m_Flags & LeafFlag; }
    bool isCollision() const { return m_Flags & OverlapFlag; }
    std::uint32_t getFlags() const { return m_Flags; }
    ItemList *getPoints() const { return mp_Points; }
    /// The children, null when there are none (slots of a lazy node may be null).
    const std::vector<Node *> *getChilds() const { return m_Childs.empty() ? nullptr : &m_Childs; }
    Node *getParent() const { return mp_Parent; }

    /// This node and every node below it.
    int getNumberOfNodes() const
    {
        int n = 1;
        for (const Node *child : m_Childs)
            if (child)
                n += child->getNumberOfNodes();
        return n;
    }
    int getNumberOfLeafNodes() const
    {
        if (isLeaf())
            return 1;
        int n = 0;
        for (const Node *child : m_Childs)
            if (child)
                n += child->getNumberOfLeafNodes();
        return n;
    }
    /// Item entries in every leaf below (an item in several leaves counts each time).
    int size() const
    {
        int n = mp_Points ? int(mp_Points->size()) : 0;
        for (const Node *child : m_Childs)
            if (child)
                n += child->size();
        return n;
    }

    /// Clears the collision marks (keeps the leaf bit), below too on request.
    void resetFlags(bool recursive)
    {
        m_Flags &= LeafFlag;
        if (recursive)
            for (Node *child : m_Childs)
                if (child && (child->m_Flags & ~LeafFlag))
                    child->resetFlags(true);
    }

    /// Places this node and every node below: centre := m x construction centre, the
    /// radius (the bound of what the node holds) grown by the matrix's largest stretch (1
    /// for rigid moves).
    void place(const Matrix &m, double stretch)
    {
        placeNode(m, stretch);
        for (Node *child : m_Childs)
            if (child)
                child->place(m, stretch);
    }
    /// Places this node only.
    void placeNode(const Matrix &m, double stretch)
    {
        m_Center = m * m_BaseCenter;
        m_BoundCenter = m_BoundBaseCenter == m_BaseCenter ? m_Center : m * m_BoundBaseCenter;
        m_Radius = m_Bound * stretch;
    }

    /// Whether the spheres of the two nodes come closer than this node's distance.
    bool collide(const Node *other) const
    {
        return distanceTo(other) - (other->m_Radius + m_Radius + *mp_Distance + Slack) <= 0.0;
    }

    /// The pair traversal: marks overlapping nodes and, when out is given, records each
    /// leaf of this (the deeper) tree with the node of the other tree it met.
    void traverse(Node *other, std::deque<Pair *> *out) { traverseFrom<false>(other, out); }

    /// The same marks as traverse(other, nullptr), the work shared out: the top levels are
    /// walked here until about tasks nodes of this tree are reached (pairs of one level);
    /// then run(count, task) is to call task(i) for every i in [0, count), on any threads at
    /// once. Each task walks the pairs of one of those nodes, so a node of this tree is only
    /// ever marked by one thread; nodes of the other tree are marked by atomic or.
    template <class Run> void traverseShared(Node *other, int tasks, Run &&run)
    {
        std::vector<Pair> level{Pair(static_cast<Node *>(this), other)};
        std::vector<Pair> next;
        // Pairs in the order of their node of this tree, one task per run of equal nodes.
        std::vector<std::size_t> starts;
        auto group = [&]() {
            std::sort(level.begin(), level.end(),
                      [](const Pair &a, const Pair &b) { return std::less<Node *>()(a.first, b.first); });
            starts.clear();
            for (std::size_t i = 0; i < level.size(); ++i)
                if (i == 0 || level[i].first != level[i - 1].first)
                    starts.push_back(i);
        };
        for (int depth = 0; depth < TopLevelsLimit && !level.empty(); ++depth) {
            group();
            if (int(starts.size()) >= tasks)
                break;
            next.clear();
            for (const Pair &p : level)
                p.first->template visit<false>(p.second, [&next](Node *a, Node *b) { next.emplace_back(a, b); });
            level.swap(next);
        }
        group();
        starts.push_back(level.size());
        run(int(starts.size()) - 1, [&level, &starts](int i) {
            for (std::size_t k = starts[std::size_t(i)]; k < starts[std::size_t(i) + 1]; ++k)
                level[k].first->template traverseFrom<true>(level[k].second, nullptr);
        });
    }

    /// Appends the item lists of the marked leaves below (the lists themselves).
    void collectReached(std::deque<ItemList *> &out)
    {
        if (!(m_Flags & OverlapFlag))
            return;
        if (isLeaf()) {
            if (mp_Points)
                out.push_back(mp_Points);
            return;
        }
        for (Node *child : m_Childs)
            if (child)
                child->collectReached(out);
    }

    /// The tree's deepest level below this node (this node at level).
    unsigned int deepestLevel(unsigned int level) const
    {
        unsigned int deepest = level;
        for (const Node *child : m_Childs)
            if (child)
                deepest = std::max(deepest, child->deepestLevel(level + 1));
        return deepest;
    }

    /// Bytes one node takes, for memory estimates.
    static int nodeMemory() { return int(sizeof(Node)); }

protected:
    /// Sphere tests allow for the rounding of placed centres, so that items inside the
    /// spheres are never missed.
    static constexpr double Slack = 2e-6;
    /// The most levels traverseShared walks before it shares the pairs out.
    static constexpr int TopLevelsLimit = 4;

    /// Sets bits of the other tree's node: by atomic or when several threads mark it.
    template <bool Shared> static void markOther(Node *other, std::uint32_t bits)
    {
        if (Shared)
            __atomic_fetch_or(&other->m_Flags, bits, __ATOMIC_RELAXED);
        else
            other->m_Flags |= bits;
    }

    /// One pair of traverse: when the spheres meet, marks both nodes and hands each pair
    /// of the next level that traverse would walk to descend(child, partner). True when
    /// this is a leaf that met the other node.
    template <bool Shared, class Descend> bool visit(Node *other, Descend &&descend)
    {
        if (!collide(other))
            return false;
        m_Flags |= OverlapFlag;
        markOther<Shared>(other, OverlapFlag);
        if (!isLeaf()) {
            for (Node *child : m_Childs) {
                if (!child || !child->collide(other))
                    continue;
                if (other->m_Childs.empty()) {
                    descend(child, other);
                } else {
                    for (Node *partner : other->m_Childs)
                        if (partner)
                            descend(child, partner);
                }
            }
            return false;
        }
        m_Flags |= FirstLeafFlag;
        markOther<Shared>(other, SecondPartnerFlag);
        return true;
    }

    template <bool Shared> void traverseFrom(Node *other, std::deque<Pair *> *out)
    {
        if (visit<Shared>(other, [out](Node *child, Node *partner) { child->template traverseFrom<Shared>(partner, out); }) &&
            out)
            out->push_back(new Pair(static_cast<Node *>(this), other));
    }

    double distanceTo(const Node *other) const
    {
        const double dx = other->m_BoundCenter[0] - m_BoundCenter[0];
        const double dy = other->m_BoundCenter[1] - m_BoundCenter[1];
        const double dz = other->m_BoundCenter[2] - m_BoundCenter[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    /// The full build below a node that is not lazy: eight children per level down to
    /// leaves with empty lists.
    void buildLevels()
    {
        if (m_DepthLeft < 1) {
            leafList();
            return;
        }
        m_Childs.reserve(8);
        for (int octant = 0; octant < 8; ++octant) {
            Vector4 c;
            double r;
            childGeometry(m_BaseCenter, m_BaseRadius, octant, c, r);
            m_Childs.push_back(new Node(c, r, m_DepthLeft - 1, mp_Distance, false, static_cast<Node *>(this)));
        }
    }

    /// Makes the node a leaf (with an empty list when it has none).
    ItemList &leafList()
    {
        if (!mp_Points) {
            mp_Points = new ItemList;
            m_Flags = LeafFlag;
        }
        return *mp_Points;
    }

    std::vector<Node *> m_Childs;
    Node *mp_Parent;
    /// The placed radius used by the overlap tests.
    double m_Radius;
    /// The construction radius (the child geometry follows it).
    double m_BaseRadius;
    /// The radius that encloses what the node holds: the construction radius, or less
    /// once a tree has measured its contents.
    double m_Bound;
    const double *mp_Distance;
    Vector4 m_Center;
    Vector4 m_BaseCenter;
    /// Centre of the bounding sphere, placed and as built.
    Vector4 m_BoundCenter;
    Vector4 m_BoundBaseCenter;
    int m_DepthLeft;
    ItemList *mp_Points = nullptr;
    std::uint32_t m_Flags = 0;
};

/// The largest factor by which the matrix's linear part stretches a length: the largest
/// column length when the columns are orthogonal (rigid moves, uniform scaling), the
/// Frobenius norm (an upper bound) otherwise.
inline double matrixStretch(const qel::math::Matrix<double, 4, 4> &m)
{
    double g[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            g[i][j] = m(0, i) * m(0, j) + m(1, i) * m(1, j) + m(2, i) * m(2, j);
    const double largest = std::max(g[0][0], std::max(g[1][1], g[2][2]));
    const double off = std::abs(g[0][1]) + std::abs(g[0][2]) + std::abs(g[1][2]);
    if (off <= 1e-9 * std::max(1.0, largest))
        return std::sqrt(largest);
    return std::sqrt(g[0][0] + g[1][1] + g[2][2]);
}

} // namespace collision
} // namespace qel
