/*
 * Builds a bounding-box tree over a mesh's faces and walks it along a ray, so that a caller tests
 * only faces whose boxes the ray can reach. The constructor turns the usable faces into build
 * records, splits them at the median until the groups are small, and keeps just the nodes and the
 * reordered face indices. The walk starts at the root, asks the slab test where the ray enters
 * each child box, and leaves the exact hit test to the callback, whose returned ray parameter
 * prunes the rest. Nodes refer to each other and to faces by index, so the node array may grow
 * during the build.
 */
#include "ostrel/mesh/algorithms/FaceRayTree.h"

#include "ostrel/mesh/CMeshO.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {
namespace scene {
namespace mesh {

namespace {
constexpr std::uint32_t LeafSize = 4;
constexpr double Infinity = std::numeric_limits<double>::infinity();
} // namespace

namespace {

/// One face while the tree is built: its box, the centre the split sorts by, its index.
/// Kept together so that partitioning moves contiguous records instead of chasing
/// indices through separate arrays.
struct Primitive
{
    double lo[3];
    double hi[3];
    // Single precision is enough here because the centre only steers the split; the boxes that
    // decide whether a face is reached stay in double.
    float centre[3];
    std::uint32_t face;
};

} // namespace

FaceRayTree::FaceRayTree(const CMeshO &mesh)
{
    std::vector<Primitive> primitives;
    primitives.reserve(mesh.face.size());
    for (std::size_t i = 0; i < mesh.face.size(); ++i) {
        const CFaceO &f = mesh.face[i];
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        Primitive p;
        for (int a = 0; a < 3; ++a) {
            const double p0 = f.cP(0)[a], p1 = f.cP(1)[a], p2 = f.cP(2)[a];
            p.lo[a] = std::min({p0, p1, p2});
            p.hi[a] = std::max({p0, p1, p2});
            p.centre[a] = float(0.5 * (p.lo[a] + p.hi[a]));
        }
        p.face = std::uint32_t(i);
        primitives.push_back(p);
    }
    if (primitives.empty())
        return;
    // Only an estimate: 100 faces with distinct centres reserve 52 nodes, but halving down to
    // leaves of 3 or 4 makes 63, and the vector then grows.
    m_Nodes.reserve(2 * (primitives.size() / LeafSize + 1));
    m_Nodes.emplace_back();

    struct Task
    {
        std::uint32_t node, begin, end;
    };
    std::vector<Task> stack{{0, 0, std::uint32_t(primitives.size())}};
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        Node node;
        float clo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::max()};
        float chi[3] = {-clo[0], -clo[1], -clo[2]};
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = Infinity;
            node.hi[a] = -Infinity;
        }
        for (std::uint32_t k = task.begin; k < task.end; ++k) {
            const Primitive &p = primitives[k];
            for (int a = 0; a < 3; ++a) {
                node.lo[a] = std::min(node.lo[a], p.lo[a]);
                node.hi[a] = std::max(node.hi[a], p.hi[a]);
                clo[a] = std::min(clo[a], p.centre[a]);
                chi[a] = std::max(chi[a], p.centre[a]);
            }
        }
        // Rounding of the caller's ray transform must never lose a face: widen a little.
        for (int a = 0; a < 3; ++a) {
            // The pad scales with the coordinates, about 2e-8 for an extent of 0 to 10, and the
            // constant term gives even a flat box at zero some thickness.
            const double pad = 1e-9 * (std::fabs(node.lo[a]) + std::fabs(node.hi[a]) + (node.hi[a] - node.lo[a]))
                               + 1e-12;
            node.lo[a] -= pad;
            node.hi[a] += pad;
        }
        const std::uint32_t count = task.end - task.begin;
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (chi[a] - clo[a] > chi[axis] - clo[axis])
                axis = a;
        // When all centres coincide no axis can separate the faces, so they stay in one leaf,
        // which may then hold more than LeafSize.
        if (count <= LeafSize || !(chi[axis] > clo[axis])) {
            node.first = task.begin;
            node.count = count;
            m_Nodes[task.node] = node;
            continue;
        }
        const std::uint32_t mid = task.begin + count / 2;
        // Reorders only this task's range, so the ranges of leaves already stored stay valid. Both
        // halves are non-empty: 5 faces split into 2 and 3.
        std::nth_element(primitives.begin() + task.begin, primitives.begin() + mid, primitives.begin() + task.end,
                         [axis](const Primitive &x, const Primitive &y) { return x.centre[axis] < y.centre[axis]; });
        // Taken before the two nodes are appended, so the siblings are adjacent and one index
        // serves both.
        node.first = std::uint32_t(m_Nodes.size());
        node.count = 0;
        m_Nodes[task.node] = node;
        m_Nodes.emplace_back();
        m_Nodes.emplace_back();
        stack.push_back({node.first, task.begin, mid});
        stack.push_back({node.first + 1, mid, task.end});
    }
    // Copied only after the last partition, so that a leaf's first and count index this array
    // directly.
    m_Faces.reserve(primitives.size());
    for (const Primitive &p : primitives)
        m_Faces.push_back(p.face);
}

bool FaceRayTree::entry(const Node &node, const double origin[3], const double inverse[3], double &t) const
{
    // Starting at 0 rejects boxes behind the start and gives 0 when the ray starts inside.
    double near = 0.0;
    double far = Infinity;
    for (int a = 0; a < 3; ++a) {
        // Handled apart because zero times infinity would give NaN in the products below.
        if (std::isinf(inverse[a])) {
            // Parallel to this slab: inside it or never.
            if (origin[a] < node.lo[a] || origin[a] > node.hi[a])
                return false;
            continue;
        }
        // For a slab from 2 to 4, origin 0 and step 2, this gives 1 and 2; with step -2 it gives
        // -1 and -2, swapped, and far falls below near.
        double t0 = (node.lo[a] - origin[a]) * inverse[a];
        double t1 = (node.hi[a] - origin[a]) * inverse[a];
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        if (near > far)
            return false;
    }
    t = near;
    return true;
}

void FaceRayTree::traverse(const Point3d &q0, const Point3d &q1,
                           const std::function<double(std::uint32_t)> &test) const
{
    if (m_Nodes.empty())
        return;
    const double origin[3] = {q0[0], q0[1], q0[2]};
    double inverse[3];
    for (int a = 0; a < 3; ++a) {
        const double d = q1[a] - q0[a];
        inverse[a] = d == 0.0 ? Infinity : 1.0 / d;
    }
    // Both points coincide, so there is no direction to follow and no face is tested.
    if (std::isinf(inverse[0]) && std::isinf(inverse[1]) && std::isinf(inverse[2]))
        return;

    double best = Infinity;
    // While best is infinite nothing counts as beyond; at best 2 the slack is 3e-9.
    auto beyond = [&best](double t) { return t > best + 1e-9 * (std::fabs(best) + 1.0); };
    struct Entry
    {
        std::uint32_t node;
        double t;
    };
    std::vector<Entry> stack;
    double t = 0.0;
    if (!entry(m_Nodes[0], origin, inverse, t))
        return;
    stack.push_back({0, t});
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        // Checked again on popping, since best may have shrunk after this entry was pushed.
        if (beyond(e.t))
            continue;
        const Node &node = m_Nodes[e.node];
        if (node.count > 0) {
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k)
                best = std::min(best, test(m_Faces[k]));
            continue;
        }
        double ta = 0.0, tb = 0.0;
        const bool ha = entry(m_Nodes[node.first], origin, inverse, ta);
        const bool hb = entry(m_Nodes[node.first + 1], origin, inverse, tb);
        // The nearer child goes on top so that it is visited first.
        if (ha && hb) {
            if (ta <= tb) {
                stack.push_back({node.first + 1, tb});
                stack.push_back({node.first, ta});
            } else {
                stack.push_back({node.first, ta});
                stack.push_back({node.first + 1, tb});
            }
        } else if (ha) {
            stack.push_back({node.first, ta});
        } else if (hb) {
            stack.push_back({node.first + 1, tb});
        }
    }
}

} // namespace mesh
} // namespace scene
} // namespace qel
