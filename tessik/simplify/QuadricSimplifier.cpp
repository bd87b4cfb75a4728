#include "tessik/simplify/QuadricSimplifier.h"

#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/FaceChunkBounds.h"
#include "ostrel/mesh/algorithms/MeshNormals.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"
#include "kernel/util/HugePages.h"
#include "kernel/util/ParallelRun.h"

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
using qel::scene::mesh::forEachPart;
using qel::scene::mesh::MaxParts;
using qel::scene::mesh::MinItemsPerPart;

namespace {

/// The heap keeps stale candidates until it holds this many times the live faces.
constexpr std::size_t HeapFaceRatio = 5;
/// Above the error floor, the stale candidates are also purged once the pushes since the
/// last purge reach this share of the heap it left.
constexpr std::size_t PushesPerPurgeShare = 5;
/// Vertices per thread below which the start's and the end's passes over the vertices
/// take fewer threads (those over the faces use the mesh passes' MinItemsPerPart).
constexpr std::size_t MinVerticesPerPart = 16384;
/// Collapses between two looks at the clock.
constexpr int ClockInterval = 64;

/// Lowers worst to the square of the triangle's quality 2 area / longest squared edge
/// (0.75 for an equilateral triangle, 0 for a degenerate one) where that is smaller: the
/// worst face is found on squares, and only its root is taken. Most faces are much better
/// than the worst one around them: for them the cross product and the division, the
/// dearest steps of a rating, are left out where the edges' lengths and dot product already
/// show that the quotient is not below worst (|e0 x e1|^2 = |e0|^2 |e1|^2 - (e0 . e1)^2,
/// with a margin far above the rounding of either side). The result is the same as with
/// every quotient taken.
inline void lowerSquaredQuality(const Point3d &p0, const Point3d &p1, const Point3d &p2, double &worst)
{
    const Point3d e0 = p1 - p0, e1 = p2 - p0, e2 = p2 - p1;
    const double l0 = e0.SquaredNorm(), l1 = e1.SquaredNorm();
    const double longest = std::max({l0, l1, e2.SquaredNorm()});
    if (!(longest > 0.0)) {
        worst = std::min(worst, 0.0);
        return;
    }
    const double bound = longest * longest;
    const double limit = worst * (1.0 + 1e-12) * bound;
    const double lengths = l0 * l1, dot = e0 * e1;
    if (lengths - dot * dot - 1e-13 * lengths >= limit)
        return;
    const double area = (e0 ^ e1).SquaredNorm();
    if (area >= limit)
        return;
    worst = std::min(worst, area / bound);
}

/// Calls fn(i) for every i in [0, count), by ranges of at least minPerPart, one thread each,
/// and returns for how many it returned true.
template <typename Fn>
int countOverRanges(std::size_t count, std::size_t minPerPart, Fn &&fn)
{
    std::vector<int> counts(MaxParts, 0);
    forEachPart(count, minPerPart, [&](std::size_t part, std::size_t begin, std::size_t end) {
        // Counted apart from the others' counts: a shared cache line would be handed
        // between the cores at every element.
        int counted = 0;
        for (std::size_t i = begin; i < end; ++i)
            counted += fn(i) ? 1 : 0;
        counts[part] = counted;
    });
    int total = 0;
    for (int c : counts)
        total += c;
    return total;
}

/// A candidate's priority from its error and the worst quality around the new position:
/// qualities above the threshold add no penalty, a quality of 0 makes it infinitely bad.
float priorityOf(double error, double worst, double qualityThreshold)
{
    if (worst > qualityThreshold)
        worst = qualityThreshold;
    const double value = error / worst;
    return value < double(std::numeric_limits<float>::max()) ? float(value) : std::numeric_limits<float>::infinity();
}

} // namespace

QuadricSimplifier::QuadricSimplifier(CMeshO &mesh, const QuadricParameters &parameters)
    : m_Mesh(mesh), m_Parameters(parameters)
{
}

QuadricSimplifier::~QuadricSimplifier() = default;

bool QuadricSimplifier::hasVertex(std::uint32_t face, std::uint32_t v) const
{
    const std::uint32_t *c = m_Face[face].vertex;
    return c[0] == v || c[1] == v || c[2] == v;
}

std::uint32_t QuadricSimplifier::liveCorner(std::uint32_t *link)
{
    std::uint32_t c = *link;
    while (c != None && m_Face[c >> 2].deleted) {
        c = nextOf(c);
        *link = c;
    }
    return c;
}

bool QuadricSimplifier::init(const std::atomic<bool> *abort)
{
    // Indices are 32 bits wide; a mesh beyond that (no reader makes one) is left as it is.
    const bool fits = m_Mesh.vert.size() < None && m_Mesh.face.size() < None / 4;
    const std::size_t vertices = fits ? m_Mesh.vert.size() : 0;
    const std::size_t faces = fits ? m_Mesh.face.size() : 0;
    // Arrays of millions of entries: the huge-page hint before the first touch.
    qel::util::reserveLarge(m_Vertex, vertices);
    qel::util::reserveLarge(m_Quadric, vertices);
    qel::util::reserveLarge(m_Face, faces);
    m_Vertex.assign(vertices, VertexState());
    m_Mark.assign(vertices, 0);
    m_Face.assign(faces, FaceState());
    m_FaceCount = m_Mesh.fn;
    m_VertexCount = m_Mesh.vn;
    m_GlobalMark = 0;
    m_Stamp = 0;
    // A square whose root rounds to at least the threshold: the clamp takes the rest.
    const double threshold = m_Parameters.QualityThr;
    m_SquaredQualityCap = threshold > 0.0 && threshold < 1e50 ? threshold * threshold * (1.0 + 1e-12) : 1e100;
    m_FloorPriority = priorityOf(m_Parameters.QuadricEpsilon, m_Parameters.QualityThr, m_Parameters.QualityThr);
    m_AboveFloor = false;
    m_HeapAfterPurge = 0;
    m_PushesSincePurge = 0;

    qel::scene::Box3d box;
    for (std::size_t i = 0; i < vertices; ++i) {
        const CVertexO &v = m_Mesh.vert[i];
        m_Vertex[i].position = v.cP();
        m_Mark[i] = v.IsD() ? Gone : 0;
        if (!v.IsD())
            box.Add(v.cP());
    }
    // Faces by ranges, one thread each: a face's state is its own.
    const CVertexO *base = m_Mesh.vert.data();
    forEachPart(faces, MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            const CFaceO &face = m_Mesh.face[f];
            if (face.IsD())
                continue;
            bool usable = true;
            std::uint32_t corner[3];
            for (int j = 0; j < 3 && usable; ++j) {
                const CVertexO *v = face.cV(j);
                const std::size_t index = v ? std::size_t(v - base) : vertices;
                usable = v != nullptr && v >= base && index < vertices && m_Mark[index] != Gone;
                corner[j] = std::uint32_t(index);
            }
            if (!usable)
                continue;
            FaceState &state = m_Face[f];
            state.deleted = 0;
            for (int j = 0; j < 3; ++j)
                state.vertex[j] = corner[j];
        }
    });
    // Each fan lists its faces in ascending order. Vertices by ranges, one thread each,
    // walking in face order the runs of faces that can use them: a corner's link belongs
    // to its vertex's list, so the threads write apart. The visit stamp holds the list's
    // last corner meanwhile.
    const qel::scene::mesh::FaceChunkBounds chunks(m_Mesh);
    forEachPart(vertices, MinVerticesPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        chunks.forFacesTouching(begin, end, [&](std::size_t f) {
            FaceState &state = m_Face[f];
            if (state.deleted)
                return;
            for (std::uint32_t j = 0; j < 3; ++j) {
                const std::uint32_t v = state.vertex[j];
                if (v < begin || v >= end)
                    continue;
                const std::uint32_t corner = std::uint32_t(4 * f) + j;
                VertexState &vertex = m_Vertex[v];
                if (vertex.firstCorner == None)
                    vertex.firstCorner = corner;
                else
                    nextOf(vertex.visited) = corner;
                vertex.visited = corner;
            }
        });
        for (std::size_t v = begin; v < end; ++v)
            m_Vertex[v].visited = 0;
    });

    if (m_Parameters.ScaleIndependent) {
        const double diagonal = box.IsNull() ? 0.0 : box.Diag();
        const double scale = 1e8 * std::pow(1.0 / diagonal, 6);
        if (diagonal > 0.0 && std::isfinite(scale) && scale > 0.0)
            m_Parameters.ScaleFactor = scale;
    }
    buildQuadrics(chunks);
    if (abort != nullptr && abort->load())
        return false;
    return buildHeap(abort);
}

void QuadricSimplifier::buildQuadrics(const qel::scene::mesh::FaceChunkBounds &chunks)
{
    // A vertex's quadric sums, in face order, each of its faces' plane and then the planes
    // of that face's border edges through it: the same sums in the same order as one walk
    // over the faces would make. Vertices by ranges, one thread each; a face's planes are
    // worked out by each range that holds one of its corners.
    m_Quadric.assign(m_Vertex.size(), Quadric());
    const bool borders = m_Mesh.hasFFAdjacency();
    forEachPart(m_Vertex.size(), MinVerticesPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        auto inRange = [begin, end](std::uint32_t v) { return v >= begin && v < end; };
        chunks.forFacesTouching(begin, end, [&](std::size_t f) {
            const FaceState &state = m_Face[f];
            if (state.deleted)
                return;
            const std::uint32_t *c = state.vertex;
            if (!inRange(c[0]) && !inRange(c[1]) && !inRange(c[2]))
                return;
            const Point3d &p0 = m_Vertex[c[0]].position;
            Point3d n = (m_Vertex[c[1]].position - p0) ^ (m_Vertex[c[2]].position - p0);
            if (!m_Parameters.UseArea)
                n.Normalize();
            const Quadric face = Quadric::byPlane(n, n * p0);
            for (int j = 0; j < 3; ++j)
                if (inRange(c[j]))
                    m_Quadric[c[j]] += face;

            // Border edges: the plane through the edge, perpendicular to the face, keeps
            // the outline in place. A border edge's neighbour is the face itself.
            if (!borders)
                return;
            const CFaceO &meshFace = m_Mesh.face[f];
            for (int j = 0; j < 3; ++j) {
                const std::uint32_t a = c[j], b = c[(j + 1) % 3];
                if (meshFace.FFp(j) != &meshFace || (!inRange(a) && !inRange(b)))
                    continue;
                const Point3d &pa = m_Vertex[a].position;
                const Point3d direction = (n ^ (m_Vertex[b].position - pa).normalized()) * m_Parameters.BoundaryWeight;
                const Quadric border = Quadric::byPlane(direction, direction * pa);
                if (inRange(a))
                    m_Quadric[a] += border;
                if (inRange(b))
                    m_Quadric[b] += border;
            }
        });
    });
}

bool QuadricSimplifier::buildHeap(const std::atomic<bool> *abort)
{
    // Every edge once, from its smaller end, in the order of the vertices and of each
    // one's corner list; rated as it is written. The vertices are split into ranges, one
    // thread each: a first walk counts each range's edges, so that the second writes them
    // straight into the heap's storage at the range's place (the order, and so the heap,
    // is the same as one thread's). The threads only read the mesh state; each has its own
    // marks of the neighbours already taken.
    const std::uint32_t vertices = std::uint32_t(m_Vertex.size());
    const std::size_t parts = qel::scene::mesh::partsFor(vertices, MinVerticesPerPart);
    std::vector<std::size_t> first(parts + 1, 0);
    std::atomic<bool> stopped{false};
    auto walk = [&](std::size_t part, std::vector<std::uint32_t> &seen, auto &&take) {
        const std::uint32_t begin = std::uint32_t(std::size_t(vertices) * part / parts);
        const std::uint32_t end = std::uint32_t(std::size_t(vertices) * (part + 1) / parts);
        for (std::uint32_t v = begin; v < end; ++v) {
            if ((v & 4095u) == 0 && abort != nullptr && abort->load()) {
                stopped = true;
                return;
            }
            if (m_Mark[v] == Gone)
                continue;
            for (std::uint32_t c = m_Vertex[v].firstCorner; c != None; c = m_Face[c >> 2].next[c & 3]) {
                const FaceState &face = m_Face[c >> 2];
                const std::uint32_t j = c & 3;
                for (std::uint32_t k = 1; k <= 2; ++k) {
                    const std::uint32_t other = face.vertex[(j + k) % 3];
                    if (other > v && seen[other] != v) {
                        seen[other] = v;
                        take(v, other);
                    }
                }
            }
        }
    };
    std::vector<std::vector<std::uint32_t>> seen(parts);
    qel::util::runParts(parts, [&](std::size_t part) {
        seen[part].assign(vertices, None);
        std::size_t count = 0;
        walk(part, seen[part], [&count](std::uint32_t, std::uint32_t) { ++count; });
        first[part + 1] = count;
    });
    if (stopped)
        return false;
    for (std::size_t part = 0; part < parts; ++part)
        first[part + 1] += first[part];

    m_Heap.clear();
    // A quarter more room: while the cheapest collapses cost the error floor nothing is
    // purged and the heap grows (by about a sixth on a jaw scan); doubling its storage
    // then would copy every entry in the middle of the rounds.
    m_Heap.reserve(first[parts] + first[parts] / 4);
    Candidate *const edges = m_Heap.appendInPlace(first[parts]);
    qel::util::runParts(parts, [&](std::size_t part) {
        std::fill(seen[part].begin(), seen[part].end(), None);
        Candidate *out = edges + first[part];
        walk(part, seen[part], [this, &out](std::uint32_t v, std::uint32_t other) {
            const float priority = rate(v, other, [this, v](auto &&f) { forLiveFacesReading(v, f); },
                                        [this, other](auto &&f) { forLiveFacesReading(other, f); });
            *out++ = Candidate{priority, v, other, m_GlobalMark};
        });
        std::vector<std::uint32_t>().swap(seen[part]);
    });
    if (stopped)
        return false;
    m_Heap.makeHeap();
    return true;
}

Point3d QuadricSimplifier::placement(const Quadric &q, std::uint32_t v0, std::uint32_t v1) const
{
    Point3d x;
    if (m_Parameters.OptimalPlacement && q.minimum(x))
        return x;
    if (!m_Parameters.OptimalPlacement)
        return m_Vertex[v1].position;
    // The better of the two ends and the midpoint.
    const Point3d &a = m_Vertex[v0].position;
    const Point3d &b = m_Vertex[v1].position;
    x = (a + b) * 0.5;
    const double atMiddle = q.apply(x), atA = q.apply(a), atB = q.apply(b);
    if (atA < atMiddle)
        x = a;
    if (atB < atMiddle && atB < atA)
        x = b;
    return x;
}

template <typename F>
void QuadricSimplifier::forLiveFaces(std::uint32_t v, F &&f)
{
    std::uint32_t *link = &m_Vertex[v].firstCorner;
    for (std::uint32_t c = liveCorner(link); c != None; c = liveCorner(link)) {
        f(c >> 2);
        link = &nextOf(c);
    }
}

template <typename F>
void QuadricSimplifier::forLiveFacesReading(std::uint32_t v, F &&f) const
{
    for (std::uint32_t c = m_Vertex[v].firstCorner; c != None; c = m_Face[c >> 2].next[c & 3])
        if (!m_Face[c >> 2].deleted)
            f(c >> 2);
}

template <typename Fan0, typename Fan1>
float QuadricSimplifier::rate(std::uint32_t v0, std::uint32_t v1, Fan0 &&fan0, Fan1 &&fan1) const
{
    const Quadric q = m_Quadric[v0] + m_Quadric[v1];
    const Point3d x = placement(q, v0, v1);

    double worst = 1e100; // squared quality until the end of the walks
    if (m_Parameters.QualityCheck) {
        // Faces at or above the cap cannot lower the clamped quality.
        worst = m_SquaredQualityCap;
        // The faces that stay, with both ends moved to the new position.
        auto at = [&](std::uint32_t v) -> const Point3d & { return (v == v0 || v == v1) ? x : m_Vertex[v].position; };
        auto rateFace = [&](std::uint32_t face, std::uint32_t other) {
            const std::uint32_t *k = m_Face[face].vertex;
            if (k[0] != other && k[1] != other && k[2] != other)
                lowerSquaredQuality(at(k[0]), at(k[1]), at(k[2]), worst);
        };
        fan0([&](std::uint32_t face) { rateFace(face, v1); });
        fan1([&](std::uint32_t face) { rateFace(face, v0); });
        worst = std::sqrt(worst);
    }
    double error = m_Parameters.ScaleFactor * q.apply(x);
    if (!(error >= m_Parameters.QuadricEpsilon)) // also a NaN from broken coordinates
        error = std::isnan(error) ? std::numeric_limits<double>::infinity() : m_Parameters.QuadricEpsilon;
    return priorityOf(error, worst, m_Parameters.QualityThr);
}

bool QuadricSimplifier::upToDate(const Candidate &c) const
{
    // A candidate's mark is at most the collapse count, which stays below Gone.
    return c.mark >= m_Mark[c.v0] && c.mark >= m_Mark[c.v1];
}

void QuadricSimplifier::collapse(std::uint32_t v0, std::uint32_t v1)
{
    const Point3d x = placement(m_Quadric[v0] + m_Quadric[v1], v0, v1);
    m_Quadric[v1] += m_Quadric[v0];

    // Faces holding both ends vanish; they are decided before any corner moves, so a face
    // that holds v0 twice is not mistaken for one that holds v1.
    VertexState &gone = m_Vertex[v0];
    VertexState &kept = m_Vertex[v1];
    for (std::uint32_t c = gone.firstCorner; c != None; c = nextOf(c)) {
        FaceState &face = m_Face[c >> 2];
        if (!face.deleted && hasVertex(c >> 2, v1)) {
            face.deleted = 1;
            --m_FaceCount;
        }
    }
    std::uint32_t c = gone.firstCorner;
    while (c != None) {
        FaceState &face = m_Face[c >> 2];
        const std::uint32_t j = c & 3;
        const std::uint32_t next = face.next[j];
        if (!face.deleted) {
            face.vertex[j] = v1;
            face.next[j] = kept.firstCorner;
            kept.firstCorner = c;
        }
        c = next;
    }
    gone.firstCorner = None;
    --m_VertexCount;
    kept.position = x;
    m_Mark[v0] = Gone;
    m_Mark[v1] = ++m_GlobalMark;
}

void QuadricSimplifier::updateHeap(std::uint32_t kept)
{
    // One walk around the kept vertex gives its faces and neighbours; each new candidate
    // then walks only the neighbour's faces.
    ++m_Stamp;
    m_Vertex[kept].visited = m_Stamp;
    m_KeptFan.clear();
    m_KeptNeighbours.clear();
    std::uint32_t *link = &m_Vertex[kept].firstCorner;
    for (std::uint32_t c = liveCorner(link); c != None; c = liveCorner(link)) {
        const std::uint32_t j = c & 3;
        m_KeptFan.push_back(c >> 2);
        for (std::uint32_t k = 1; k <= 2; ++k) {
            const std::uint32_t other = m_Face[c >> 2].vertex[(j + k) % 3];
            if (m_Vertex[other].visited != m_Stamp) {
                m_Vertex[other].visited = m_Stamp;
                m_KeptNeighbours.push_back(other);
                // Each neighbour's rating reads its quadric and walks its faces: asked for
                // now, their misses overlap instead of coming one after another.
                const char *quadric = reinterpret_cast<const char *>(&m_Quadric[other]);
                prefetch(quadric);
                prefetch(quadric + sizeof(Quadric) - 1);
                if (m_Vertex[other].firstCorner != None)
                    prefetch(&m_Face[m_Vertex[other].firstCorner >> 2]);
            }
        }
        link = &nextOf(c);
    }
    auto keptFan = [this](auto &&f) {
        for (std::uint32_t face : m_KeptFan)
            f(face);
    };
    // The ratings read the corners of every face around each neighbour: one reading walk
    // asks for them all first, so that their misses overlap.
    for (std::uint32_t other : m_KeptNeighbours)
        forLiveFacesReading(other, [this](std::uint32_t face) {
            for (std::uint32_t v : m_Face[face].vertex)
                prefetch(&m_Vertex[v].position);
        });
    for (std::uint32_t other : m_KeptNeighbours) {
        const float value = rate(kept, other, keptFan, [this, other](auto &&f) { forLiveFaces(other, f); });
        m_Heap.push(Candidate{value, kept, other, m_GlobalMark});
    }
    m_PushesSincePurge += m_KeptNeighbours.size();
}

bool QuadricSimplifier::purgeDue() const
{
    if (m_Heap.size() > HeapFaceRatio * std::size_t(std::max(m_FaceCount, 1)))
        return true;
    // Each collapse makes stale the candidates of its two ends, about as many as it pushes;
    // stale ones whose priority the cheapest comes up to are popped with a sift each, by
    // far the dearest part of a collapse late in a run. While the cheapest candidates sit
    // on the error floor, though, many of them tie, and the order the heap gives ties (the
    // latest pushed first, which keeps borders in place best of the orders we measured)
    // depends on every entry it holds, stale ones included: a purge would reorder them.
    // Above the floor priorities rarely tie, and purging leaves the collapses as they were
    // (the same meshes on the jaw grids of the benchmarks) while sparing those sifts; a
    // purge after pushes of a fifth of the heap costs a few moves per push.
    return m_AboveFloor && m_PushesSincePurge * PushesPerPurgeShare > m_HeapAfterPurge;
}

void QuadricSimplifier::purgeHeap()
{
    m_Heap.removeIf([this](const Candidate &c) { return !upToDate(c); });
    m_HeapAfterPurge = m_Heap.size();
    m_PushesSincePurge = 0;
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
        if (purgeDue()) {
            purgeHeap();
            // Every candidate may have been stale.
            if (m_Heap.empty())
                break;
        }
        // Above the floor the first candidate a collapse pushes takes the top's slot.
        const Candidate candidate = m_AboveFloor ? m_Heap.takeTop() : m_Heap.pop();
        if (!upToDate(candidate))
            continue;
        if (!m_AboveFloor && candidate.priority > m_FloorPriority) {
            // The first purge comes before the next pop: the floor's stale candidates go.
            m_AboveFloor = true;
            m_HeapAfterPurge = 0;
        }
        // Often the next collapse: its records are asked for while this one is done; once
        // they have come (after the collapse) the first face of each end's list, and once
        // that has (after the ratings) the second.
        const Candidate *peeked = m_Heap.peek();
        const Candidate next = peeked != nullptr ? *peeked : candidate;
        // A candidate the collapse made stale is not the next one: nothing more for it.
        auto aheadEnds = [&](auto &&f) {
            if (peeked != nullptr && upToDate(next))
                for (std::uint32_t v : {next.v0, next.v1})
                    f(v);
        };
        aheadEnds([this](std::uint32_t v) {
            prefetch(&m_Vertex[v]);
            prefetch(&m_Quadric[v]);
        });
        collapse(candidate.v0, candidate.v1);
        aheadEnds([this](std::uint32_t v) {
            if (m_Vertex[v].firstCorner != None)
                prefetch(&m_Face[m_Vertex[v].firstCorner >> 2]);
        });
        updateHeap(candidate.v1);
        aheadEnds([this](std::uint32_t v) {
            const std::uint32_t c = m_Vertex[v].firstCorner;
            if (c != None && nextOf(c) != None)
                prefetch(&m_Face[nextOf(c) >> 2]);
        });
    }
    return !m_Heap.empty();
}

void QuadricSimplifier::finish()
{
    // Ranges of vertices and of faces, one thread each; each counts the elements it deletes
    // on its own, and the counts are summed afterwards.
    CVertexO *base = m_Mesh.vert.data();
    m_Mesh.vn -= countOverRanges(m_Vertex.size(), MinVerticesPerPart, [&](std::size_t i) {
        CVertexO &v = m_Mesh.vert[i];
        if (m_Mark[i] != Gone) {
            v.P() = m_Vertex[i].position;
            return false;
        }
        if (v.IsD())
            return false;
        v.SetD();
        return true;
    });
    m_Mesh.fn -= countOverRanges(m_Face.size(), MinItemsPerPart, [&](std::size_t f) {
        CFaceO &face = m_Mesh.face[f];
        const FaceState &state = m_Face[f];
        if (state.vertex[0] == None || face.IsD())
            return false;
        if (state.deleted) {
            face.SetD();
            return true;
        }
        for (int j = 0; j < 3; ++j)
            face.V(j) = base + state.vertex[j];
        return false;
    });

    // Both kinds of adjacency at once where both are kept: the face links then come from
    // the fans, as the separate passes would make them.
    if (m_Mesh.hasFFAdjacency() && m_Mesh.hasVFAdjacency()) {
        qel::scene::mesh::updateTopology(m_Mesh);
    } else if (m_Mesh.hasFFAdjacency()) {
        qel::scene::mesh::updateFaceFaceTopology(m_Mesh);
    } else if (m_Mesh.hasVFAdjacency()) {
        qel::scene::mesh::updateVertexFaceTopology(m_Mesh);
    }
    qel::scene::mesh::updateVertexNormalsNormalizedFaceNormalized(m_Mesh);
    qel::scene::mesh::updateBoundingBox(m_Mesh);

    m_Heap.release();
    qel::util::LargeArray<Quadric>().swap(m_Quadric);
    qel::util::LargeArray<VertexState>().swap(m_Vertex);
    qel::util::LargeArray<std::uint32_t>().swap(m_Mark);
    qel::util::LargeArray<FaceState>().swap(m_Face);
}

} // namespace simplify
} // namespace lod
} // namespace qel
