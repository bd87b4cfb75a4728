#include "tessik/simplify/QuadricSimplifier.h"

#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "kernel/util/HugePages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace qel {
namespace lod {
namespace simplify {

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::Point3d;

namespace {

/// The heap keeps stale candidates until it holds this many times the live faces.
constexpr std::size_t HeapFaceRatio = 5;
/// Collapses between two looks at the clock.
constexpr int ClockInterval = 64;

/// 2 area / longest squared edge: 0.87 for an equilateral triangle, 0 for a degenerate one.
double quality(const Point3d &p0, const Point3d &p1, const Point3d &p2)
{
    const Point3d e0 = p1 - p0, e1 = p2 - p0, e2 = p2 - p1;
    const double longest = std::max({e0.SquaredNorm(), e1.SquaredNorm(), e2.SquaredNorm()});
    if (!(longest > 0.0))
        return 0.0;
    return (e0 ^ e1).Norm() / longest;
}

} // namespace

QuadricSimplifier::QuadricSimplifier(CMeshO &mesh, const QuadricParameters &parameters)
    : m_Mesh(mesh), m_Parameters(parameters)
{
}

QuadricSimplifier::~QuadricSimplifier() = default;

bool QuadricSimplifier::hasVertex(std::uint32_t face, std::uint32_t v) const
{
    const std::uint32_t *c = &m_Corner[3 * std::size_t(face)];
    return c[0] == v || c[1] == v || c[2] == v;
}

std::uint32_t QuadricSimplifier::liveCorner(std::uint32_t *link)
{
    std::uint32_t c = *link;
    while (c != None && m_FaceDeleted[c / 3]) {
        c = m_NextCorner[c];
        *link = c;
    }
    return c;
}

bool QuadricSimplifier::init(const std::atomic<bool> *abort)
{
    // Indices are 32 bits wide; a mesh beyond that (no reader makes one) is left as it is.
    const bool fits = m_Mesh.vert.size() < None && m_Mesh.face.size() < None / 3;
    const std::size_t vertices = fits ? m_Mesh.vert.size() : 0;
    const std::size_t faces = fits ? m_Mesh.face.size() : 0;
    // Arrays of millions of entries: the huge-page hint before the first touch.
    qel::util::reserveLarge(m_Position, vertices);
    qel::util::reserveLarge(m_Quadric, vertices);
    qel::util::reserveLarge(m_Corner, 3 * faces);
    qel::util::reserveLarge(m_NextCorner, 3 * faces);
    m_Position.resize(vertices);
    m_Mark.assign(vertices, 0);
    m_Visited.assign(vertices, 0);
    m_VertexDeleted.assign(vertices, 0);
    m_FirstCorner.assign(vertices, None);
    m_Corner.assign(3 * faces, None);
    m_NextCorner.assign(3 * faces, None);
    m_FaceDeleted.assign(faces, 1);
    m_FaceCount = m_Mesh.fn;
    m_VertexCount = m_Mesh.vn;
    m_GlobalMark = 0;
    m_Stamp = 0;

    qel::scene::Box3d box;
    for (std::size_t i = 0; i < vertices; ++i) {
        const CVertexO &v = m_Mesh.vert[i];
        m_Position[i] = v.cP();
        m_VertexDeleted[i] = v.IsD() ? 1 : 0;
        if (!v.IsD())
            box.Add(v.cP());
    }
    const CVertexO *base = m_Mesh.vert.data();
    for (std::size_t f = 0; f < faces; ++f) {
        const CFaceO &face = m_Mesh.face[f];
        if (face.IsD())
            continue;
        bool usable = true;
        std::uint32_t corner[3];
        for (int j = 0; j < 3 && usable; ++j) {
            const CVertexO *v = face.cV(j);
            const std::size_t index = v ? std::size_t(v - base) : vertices;
            usable = v != nullptr && v >= base && index < vertices && !m_VertexDeleted[index];
            corner[j] = std::uint32_t(index);
        }
        if (!usable)
            continue;
        m_FaceDeleted[f] = 0;
        for (int j = 0; j < 3; ++j)
            m_Corner[3 * f + std::size_t(j)] = corner[j];
    }
    // Pushed in reverse so that each fan lists its faces in ascending order.
    for (std::size_t c = 3 * faces; c-- > 0;) {
        const std::uint32_t v = m_Corner[c];
        if (v == None)
            continue;
        m_NextCorner[c] = m_FirstCorner[v];
        m_FirstCorner[v] = std::uint32_t(c);
    }

    if (m_Parameters.ScaleIndependent) {
        const double diagonal = box.IsNull() ? 0.0 : box.Diag();
        const double scale = 1e8 * std::pow(1.0 / diagonal, 6);
        if (diagonal > 0.0 && std::isfinite(scale) && scale > 0.0)
            m_Parameters.ScaleFactor = scale;
    }
    buildQuadrics();
    if (abort != nullptr && abort->load())
        return false;
    return buildHeap(abort);
}

void QuadricSimplifier::buildQuadrics()
{
    m_Quadric.assign(m_Position.size(), Quadric());
    const std::size_t faces = m_FaceDeleted.size();
    for (std::size_t f = 0; f < faces; ++f) {
        if (m_FaceDeleted[f])
            continue;
        const std::uint32_t *c = &m_Corner[3 * f];
        const Point3d &p0 = m_Position[c[0]];
        Point3d n = (m_Position[c[1]] - p0) ^ (m_Position[c[2]] - p0);
        if (!m_Parameters.UseArea)
            n.Normalize();
        const Quadric face = Quadric::byPlane(n, n * p0);
        for (int j = 0; j < 3; ++j)
            m_Quadric[c[j]] += face;

        // Border edges: the plane through the edge, perpendicular to the face, keeps the
        // outline in place. A border edge's neighbour is the face itself.
        if (!m_Mesh.hasFFAdjacency())
            continue;
        const CFaceO &meshFace = m_Mesh.face[f];
        for (int j = 0; j < 3; ++j) {
            if (meshFace.FFp(j) != &meshFace)
                continue;
            const Point3d &a = m_Position[c[j]];
            const Point3d &b = m_Position[c[(j + 1) % 3]];
            const Point3d direction = (n ^ (b - a).normalized()) * m_Parameters.BoundaryWeight;
            const Quadric border = Quadric::byPlane(direction, direction * a);
            m_Quadric[c[j]] += border;
            m_Quadric[c[(j + 1) % 3]] += border;
        }
    }
}

bool QuadricSimplifier::buildHeap(const std::atomic<bool> *abort)
{
    m_Heap.clear();
    m_Heap.reserve(std::size_t(m_FaceCount) * 3 / 2 + 16);
    const std::uint32_t vertices = std::uint32_t(m_Position.size());
    for (std::uint32_t v = 0; v < vertices; ++v) {
        if (abort != nullptr && (v & 4095u) == 0 && abort->load())
            return false;
        if (m_VertexDeleted[v])
            continue;
        ++m_Stamp;
        for (std::uint32_t c = m_FirstCorner[v]; c != None; c = m_NextCorner[c]) {
            const std::uint32_t face = c / 3, j = c % 3;
            for (std::uint32_t k = 1; k <= 2; ++k) {
                const std::uint32_t other = m_Corner[3 * face + (j + k) % 3];
                if (other > v && m_Visited[other] != m_Stamp) {
                    m_Visited[other] = m_Stamp;
                    m_Heap.append(Candidate{priority(v, other, nullptr), v, other, m_GlobalMark});
                }
            }
        }
    }
    m_Heap.makeHeap();
    return true;
}

Point3d QuadricSimplifier::placement(const Quadric &q, std::uint32_t v0, std::uint32_t v1) const
{
    Point3d x;
    if (m_Parameters.OptimalPlacement && q.minimum(x))
        return x;
    if (!m_Parameters.OptimalPlacement)
        return m_Position[v1];
    // The better of the two ends and the midpoint.
    const Point3d &a = m_Position[v0];
    const Point3d &b = m_Position[v1];
    x = (a + b) * 0.5;
    const double atMiddle = q.apply(x), atA = q.apply(a), atB = q.apply(b);
    if (atA < atMiddle)
        x = a;
    if (atB < atMiddle && atB < atA)
        x = b;
    return x;
}

float QuadricSimplifier::priority(std::uint32_t v0, std::uint32_t v1, Point3d *placed)
{
    const Quadric q = m_Quadric[v0] + m_Quadric[v1];
    const Point3d x = placement(q, v0, v1);
    if (placed)
        *placed = x;

    double worst = 1e100;
    if (m_Parameters.QualityCheck) {
        // The faces that stay, with both ends moved to the new position.
        auto at = [&](std::uint32_t v) -> const Point3d & { return (v == v0 || v == v1) ? x : m_Position[v]; };
        const std::uint32_t ends[2] = {v0, v1};
        for (int e = 0; e < 2; ++e) {
            const std::uint32_t other = ends[1 - e];
            std::uint32_t *link = &m_FirstCorner[ends[e]];
            for (std::uint32_t c = liveCorner(link); c != None; c = liveCorner(link)) {
                const std::uint32_t face = c / 3;
                if (!hasVertex(face, other)) {
                    const std::uint32_t *k = &m_Corner[3 * std::size_t(face)];
                    worst = std::min(worst, quality(at(k[0]), at(k[1]), at(k[2])));
                }
                link = &m_NextCorner[c];
            }
        }
    }
    double error = m_Parameters.ScaleFactor * q.apply(x);
    if (!(error >= m_Parameters.QuadricEpsilon)) // also a NaN from broken coordinates
        error = std::isnan(error) ? std::numeric_limits<double>::infinity() : m_Parameters.QuadricEpsilon;
    if (worst > m_Parameters.QualityThr)
        worst = m_Parameters.QualityThr;
    const double value = error / worst; // worst 0: infinitely bad, last in the heap
    return value < double(std::numeric_limits<float>::max()) ? float(value) : std::numeric_limits<float>::infinity();
}

bool QuadricSimplifier::upToDate(const Candidate &c) const
{
    return !m_VertexDeleted[c.v0] && !m_VertexDeleted[c.v1] && c.mark >= m_Mark[c.v0] && c.mark >= m_Mark[c.v1];
}

void QuadricSimplifier::collapse(std::uint32_t v0, std::uint32_t v1)
{
    Point3d x;
    priority(v0, v1, &x);
    m_Quadric[v1] += m_Quadric[v0];

    // Faces holding both ends vanish; they are decided before any corner moves, so a face
    // that holds v0 twice is not mistaken for one that holds v1.
    for (std::uint32_t c = m_FirstCorner[v0]; c != None; c = m_NextCorner[c]) {
        const std::uint32_t face = c / 3;
        if (!m_FaceDeleted[face] && hasVertex(face, v1)) {
            m_FaceDeleted[face] = 1;
            --m_FaceCount;
        }
    }
    std::uint32_t c = m_FirstCorner[v0];
    while (c != None) {
        const std::uint32_t next = m_NextCorner[c];
        if (!m_FaceDeleted[c / 3]) {
            m_Corner[c] = v1;
            m_NextCorner[c] = m_FirstCorner[v1];
            m_FirstCorner[v1] = c;
        }
        c = next;
    }
    m_FirstCorner[v0] = None;
    m_VertexDeleted[v0] = 1;
    --m_VertexCount;
    m_Position[v1] = x;
    m_Mark[v1] = ++m_GlobalMark;
}

void QuadricSimplifier::pushCandidate(std::uint32_t v0, std::uint32_t v1)
{
    m_Heap.push(Candidate{priority(v0, v1, nullptr), v0, v1, m_GlobalMark});
}

void QuadricSimplifier::updateHeap(std::uint32_t kept)
{
    ++m_Stamp;
    m_Visited[kept] = m_Stamp;
    std::uint32_t *link = &m_FirstCorner[kept];
    for (std::uint32_t c = liveCorner(link); c != None; c = liveCorner(link)) {
        const std::uint32_t face = c / 3, j = c % 3;
        for (std::uint32_t k = 1; k <= 2; ++k) {
            const std::uint32_t other = m_Corner[3 * face + (j + k) % 3];
            if (m_Visited[other] != m_Stamp) {
                m_Visited[other] = m_Stamp;
                pushCandidate(kept, other);
            }
        }
        link = &m_NextCorner[c];
    }
}

void QuadricSimplifier::purgeHeap()
{
    m_Heap.removeIf([this](const Candidate &c) { return !upToDate(c); });
}

bool QuadricSimplifier::doOptimization()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto budget = std::chrono::duration<double>(m_TimeBudget);
    int sinceClock = 0;
    while (m_FaceCount > m_Target && !m_Heap.empty()) {
        if (m_TimeBudget > 0.0 && ++sinceClock >= ClockInterval) {
            sinceClock = 0;
            if (Clock::now() - start > budget)
                break;
        }
        if (m_Heap.size() > HeapFaceRatio * std::size_t(std::max(m_FaceCount, 1)))
            purgeHeap();
        const Candidate candidate = m_Heap.pop();
        if (!upToDate(candidate))
            continue;
        collapse(candidate.v0, candidate.v1);
        updateHeap(candidate.v1);
    }
    return !m_Heap.empty();
}

void QuadricSimplifier::finish()
{
    CVertexO *base = m_Mesh.vert.data();
    for (std::size_t i = 0; i < m_Position.size(); ++i) {
        CVertexO &v = m_Mesh.vert[i];
        if (m_VertexDeleted[i]) {
            if (!v.IsD())
                m_Mesh.deleteVertex(v);
            continue;
        }
        v.P() = m_Position[i];
    }
    for (std::size_t f = 0; f < m_FaceDeleted.size(); ++f) {
        CFaceO &face = m_Mesh.face[f];
        if (m_Corner[3 * f] == None || face.IsD())
            continue;
        if (m_FaceDeleted[f]) {
            m_Mesh.deleteFace(face);
            continue;
        }
        for (int j = 0; j < 3; ++j)
            face.V(j) = base + m_Corner[3 * f + std::size_t(j)];
    }
    if (m_Mesh.hasFFAdjacency())
        qel::scene::mesh::updateFaceFaceTopology(m_Mesh);
    if (m_Mesh.hasVFAdjacency())
        qel::scene::mesh::updateVertexFaceTopology(m_Mesh);
    qel::scene::mesh::updateVertexNormalsNormalizedFaceNormalized(m_Mesh);
    qel::scene::mesh::updateBoundingBox(m_Mesh);

    m_Heap.release();
    std::vector<Quadric>().swap(m_Quadric);
    std::vector<Point3d>().swap(m_Position);
    std::vector<std::uint32_t>().swap(m_Mark);
    std::vector<std::uint32_t>().swap(m_Visited);
    std::vector<std::uint32_t>().swap(m_FirstCorner);
    std::vector<std::uint32_t>().swap(m_Corner);
    std::vector<std::uint32_t>().swap(m_NextCorner);
    std::vector<std::uint8_t>().swap(m_FaceDeleted);
    std::vector<std::uint8_t>().swap(m_VertexDeleted);
}

} // namespace simplify
} // namespace lod
} // namespace qel
