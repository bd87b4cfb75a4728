/*
 * Computes an enclosing sphere for a triangle and remembers it per mesh in one process-wide map. A
 * lookup tries the map under a shared lock; on a miss it computes with no lock held, then stores
 * the result under the exclusive lock, starting a new table if the mesh's arrays have moved or its
 * face count has changed. Faces without a mesh are computed on each call. Results are returned by
 * value, so replacing or dropping a table leaves spheres already handed out untouched.
 */
#include "kestovar/octree/TriangleSphere.h"

#include "ostrel/mesh/CMeshO.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace qel {
namespace collision {

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

/// One mesh's spheres, by face position; valid while the mesh's arrays stay where they
/// were when it was made.
struct MeshTable
{
    const void *vertices = nullptr;
    const void *faces = nullptr;
    std::vector<TriangleSphere::TriangleSphereInfo> spheres;
    // 1 once the sphere at the same index has been stored. Radius 0 cannot mark an empty slot,
    // since three equal corners give it as a real result.
    std::vector<unsigned char> known;
};

struct Tables
{
    std::shared_mutex lock;
    std::map<const CMeshO *, std::unique_ptr<MeshTable>> byMesh;
};

Tables &tables()
{
    static Tables t;
    return t;
}

TriangleSphere::TriangleSphereInfo compute(const CFaceO *f)
{
    TriangleSphere::TriangleSphereInfo info;
    const auto &p0 = f->cP(0);
    const auto &p1 = f->cP(1);
    const auto &p2 = f->cP(2);
    // Circumcentre: p0 + (|a|^2 (b x c)... written with a = p1 - p0, b = p2 - p0.
    const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    bool ok = nn > 0.0;
    double c[3] = {0.0, 0.0, 0.0};
    if (ok) {
        // ((|a|^2 b - |b|^2 a) x n) / (2 |n|^2)
        const double u[3] = {aa * b[0] - bb * a[0], aa * b[1] - bb * a[1], aa * b[2] - bb * a[2]};
        // For corners (0,0,0), (2,0,0), (0,2,0): n is (0,0,4), nn is 16, u is (-8,8,0), so the
        // centre is (1,1,0) and the radius sqrt(2).
        c[0] = p0[0] + (u[1] * n[2] - u[2] * n[1]) / (2.0 * nn);
        c[1] = p0[1] + (u[2] * n[0] - u[0] * n[2]) / (2.0 * nn);
        c[2] = p0[2] + (u[0] * n[1] - u[1] * n[0]) / (2.0 * nn);
        ok = std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
    }
    // Captures c by reference, so it measures from the circumcentre first and from the centroid
    // once c is overwritten below.
    auto dist = [&](const qel::scene::Point3d &p) {
        return std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) + (p[2] - c[2]) * (p[2] - c[2]));
    };
    if (ok) {
        info.center = Vector4(c[0], c[1], c[2], 1.0);
        // Every corner is equally far in exact arithmetic; the largest keeps rounding out.
        info.radius = std::max(dist(p0), std::max(dist(p1), dist(p2)));
        if (std::isfinite(info.radius))
            return info;
    }
    // A degenerate triangle (collinear or repeated corners): the centroid and the largest
    // corner distance still enclose it.
    for (int i = 0; i < 3; ++i)
        c[i] = (p0[i] + p1[i] + p2[i]) / 3.0;
    info.center = Vector4(c[0], c[1], c[2], 1.0);
    info.radius = std::max(dist(p0), std::max(dist(p1), dist(p2)));
    return info;
}

// Coordinates changed in place alter none of these three, so cached spheres then stay as they are
// until forgetMesh is called.
bool tableMatches(const MeshTable &t, const CMeshO *mesh)
{
    return t.vertices == mesh->vert.data() && t.faces == mesh->face.data() && t.spheres.size() == mesh->face.size();
}

} // namespace

TriangleSphere::TriangleSphereInfo *TriangleSphere::createInfo(const CFaceO *face)
{
    return new TriangleSphereInfo(compute(face));
}

TriangleSphere::TriangleSphereInfo TriangleSphere::sphereOf(const CFaceO *face)
{
    const CMeshO *mesh = face->container();
    if (!mesh)
        return compute(face);
    const std::size_t i = face->index();
    Tables &t = tables();
    {
        std::shared_lock<std::shared_mutex> read(t.lock);
        auto found = t.byMesh.find(mesh);
        // The match has to be tested before known[i]: it ensures the table has one entry per
        // current face.
        if (found != t.byMesh.end() && tableMatches(*found->second, mesh) && found->second->known[i])
            return found->second->spheres[i];
    }
    const TriangleSphereInfo info = compute(face);
    std::unique_lock<std::shared_mutex> write(t.lock);
    std::unique_ptr<MeshTable> &table = t.byMesh[mesh];
    // operator[] leaves a null entry for a new mesh. The match is tested again because another
    // thread may have changed the table between the two locks.
    if (!table || !tableMatches(*table, mesh)) {
        table.reset(new MeshTable);
        table->vertices = mesh->vert.data();
        table->faces = mesh->face.data();
        table->spheres.resize(mesh->face.size());
        table->known.assign(mesh->face.size(), 0);
    }
    table->spheres[i] = info;
    table->known[i] = 1;
    return info;
}

// Touching counts as meeting: radii 1 and 2 with centres 3 apart give true.
bool TriangleSphere::spheresInterlap(const CFaceO *a, const CFaceO *b)
{
    const TriangleSphereInfo sa = sphereOf(a);
    const TriangleSphereInfo sb = sphereOf(b);
    const double dx = sa.center[0] - sb.center[0];
    const double dy = sa.center[1] - sb.center[1];
    const double dz = sa.center[2] - sb.center[2];
    return sa.radius + sb.radius >= std::sqrt(dx * dx + dy * dy + dz * dz);
}

void TriangleSphere::forgetMesh(const CMeshO *mesh)
{
    Tables &t = tables();
    std::unique_lock<std::shared_mutex> write(t.lock);
    t.byMesh.erase(mesh);
}

std::size_t TriangleSphere::cachedSpheres(const CMeshO *mesh)
{
    Tables &t = tables();
    std::shared_lock<std::shared_mutex> read(t.lock);
    auto found = t.byMesh.find(mesh);
    if (found == t.byMesh.end() || !tableMatches(*found->second, mesh))
        return 0;
    std::size_t n = 0;
    // Entries are 0 or 1, so their sum is the count.
    for (unsigned char k : found->second->known)
        n += k;
    return n;
}

} // namespace collision
} // namespace qel
