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

FaceRayTree::FaceRayTree(const CMeshO &mesh)
{
    // Per live face: its box (6 values) and the centre of that box (3 values).
    std::vector<double> boxes;
    std::vector<double> centres;
    boxes.reserve(mesh.face.size() * 6);
    centres.reserve(mesh.face.size() * 3);
    for (std::size_t i = 0; i < mesh.face.size(); ++i) {
        const CFaceO &f = mesh.face[i];
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        m_Faces.push_back(std::uint32_t(i));
        for (int a = 0; a < 3; ++a) {
            const double p0 = f.cP(0)[a], p1 = f.cP(1)[a], p2 = f.cP(2)[a];
            boxes.push_back(std::min({p0, p1, p2}));
            boxes.push_back(std::max({p0, p1, p2}));
        }
    }
    // Boxes and centres are indexed by position in m_Faces; the build reorders that
    // list and both arrays alike through an index permutation.
    const std::size_t n = m_Faces.size();
    for (std::size_t k = 0; k < n; ++k)
        for (int a = 0; a < 3; ++a)
            centres.push_back(0.5 * (boxes[6 * k + 2 * a] + boxes[6 * k + 2 * a + 1]));
    if (n == 0)
        return;
    m_Nodes.reserve(2 * (n / LeafSize + 1));
    m_Nodes.emplace_back();
    // The build sorts positions; keep a parallel permutation of face slots.
    std::vector<std::uint32_t> order(n);
    for (std::size_t k = 0; k < n; ++k)
        order[k] = std::uint32_t(k);
    std::vector<std::uint32_t> faces = m_Faces;
    m_Faces = std::move(order);
    build(0, std::uint32_t(n), centres, boxes);
    // m_Faces now holds positions into the original list: translate to face indices.
    for (std::uint32_t &slot : m_Faces)
        slot = faces[slot];
}

std::uint32_t FaceRayTree::build(std::uint32_t begin, std::uint32_t end, std::vector<double> &centres,
                                 const std::vector<double> &boxes)
{
    // The root is made by the constructor; every other node by its parent.
    struct Task
    {
        std::uint32_t node, begin, end;
    };
    std::vector<Task> stack{{0, begin, end}};
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        Node node;
        double clo[3] = {Infinity, Infinity, Infinity};
        double chi[3] = {-Infinity, -Infinity, -Infinity};
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = Infinity;
            node.hi[a] = -Infinity;
        }
        for (std::uint32_t k = task.begin; k < task.end; ++k) {
            const std::uint32_t p = m_Faces[k];
            for (int a = 0; a < 3; ++a) {
                node.lo[a] = std::min(node.lo[a], boxes[6 * p + 2 * a]);
                node.hi[a] = std::max(node.hi[a], boxes[6 * p + 2 * a + 1]);
                clo[a] = std::min(clo[a], centres[3 * p + a]);
                chi[a] = std::max(chi[a], centres[3 * p + a]);
            }
        }
        // Rounding of the caller's ray transform must never lose a face: widen a little.
        for (int a = 0; a < 3; ++a) {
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
        if (count <= LeafSize || chi[axis] - clo[axis] <= 0.0) {
            node.first = task.begin;
            node.count = count;
            m_Nodes[task.node] = node;
            continue;
        }
        const std::uint32_t mid = task.begin + count / 2;
        std::nth_element(m_Faces.begin() + task.begin, m_Faces.begin() + mid, m_Faces.begin() + task.end,
                         [&centres, axis](std::uint32_t x, std::uint32_t y) {
                             return centres[3 * x + axis] < centres[3 * y + axis];
                         });
        node.first = std::uint32_t(m_Nodes.size());
        node.count = 0;
        m_Nodes[task.node] = node;
        m_Nodes.emplace_back();
        m_Nodes.emplace_back();
        stack.push_back({node.first, task.begin, mid});
        stack.push_back({node.first + 1, mid, task.end});
    }
    return 0;
}

bool FaceRayTree::entry(const Node &node, const double origin[3], const double inverse[3], double &t) const
{
    double near = 0.0;
    double far = Infinity;
    for (int a = 0; a < 3; ++a) {
        if (std::isinf(inverse[a])) {
            // Parallel to this slab: inside it or never.
            if (origin[a] < node.lo[a] || origin[a] > node.hi[a])
                return false;
            continue;
        }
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
    if (std::isinf(inverse[0]) && std::isinf(inverse[1]) && std::isinf(inverse[2]))
        return;

    double best = Infinity;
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
