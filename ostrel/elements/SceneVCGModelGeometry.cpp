#include "ostrel/elements/SceneVCGModel.h"

#include "ostrel/elements/MeshModel.h"
#include "kernel/util/Logger.h"
#include "kernel/util/MemInfo.h"
#include "ostrel/mesh/algorithms/FaceRayTree.h"

#include <limits>

namespace qel {
namespace scene {

namespace {

const char *const LOG_CATEGORY = "Scene";

/// Ray (q0 towards q1) against the triangle p0, p1, p2, without tolerance: points on an
/// edge or a corner hit. t is in units of |q1 - q0|.
bool rayHitsTriangle(const Point3d &q0, const Point3d &q1, const Point3d &p0, const Point3d &p1,
                     const Point3d &p2, double &t, Point3d &hit)
{
    Point3d n = (p2 - p0) ^ (p1 - p0);
    n.Normalize();
    const Point3d d = q1 - q0;
    t = (n * p0 - n * q0) / (n * d);
    if (t < 0.0)
        return false;
    hit = q0 + d * t;
    // A NaN t (ray parallel to the plane) makes every test below false.
    return (((hit - p0) ^ (p1 - p0)) * n) >= 0.0 && (((hit - p1) ^ (p2 - p1)) * n) >= 0.0
           && (((hit - p2) ^ (p0 - p2)) * n) >= 0.0;
}

Point3d carry(const SceneElement::Matrix &m, const Point3d &p)
{
    const SceneElement::Vector4 r = m * SceneElement::Vector4(p[0], p[1], p[2], 1.0);
    if (r[3] != 0.0)
        return Point3d(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
    return Point3d(r[0], r[1], r[2]);
}

} // namespace

namespace {

/// The nearest hit of a ray among the faces tested so far: a smaller parameter wins,
/// equal parameters keep the face with the lower index (the order of a walk over all).
struct NearestFace
{
    const CFaceO *face = nullptr;
    std::size_t index = 0;
    double t = 0.0;
    Point3d hit;
    Point3d corners[3];

    void test(const SceneElement::Matrix &m, const Line3d &ray, const CFaceO &f, std::size_t i)
    {
        const Point3d p0 = carry(m, f.cP(0));
        const Point3d p1 = carry(m, f.cP(1));
        const Point3d p2 = carry(m, f.cP(2));
        double ft = 0.0;
        Point3d fhit;
        if (!rayHitsTriangle(ray.origin, ray.direction, p0, p1, p2, ft, fhit))
            return;
        if (face != nullptr && !(ft < t || (ft == t && i < index)))
            return;
        face = &f;
        index = i;
        t = ft;
        hit = fhit;
        corners[0] = p0;
        corners[1] = p1;
        corners[2] = p2;
    }

    bool report(const CFaceO **outFace, Point3d &point, double &distance, bool snap) const
    {
        if (face == nullptr)
            return false;
        Point3d result = hit;
        if (snap) {
            double nearestDistance = Distance(hit, corners[0]);
            result = corners[0];
            for (int j = 1; j < 3; ++j) {
                const double d = Distance(hit, corners[j]);
                if (d < nearestDistance) {
                    nearestDistance = d;
                    result = corners[j];
                }
            }
        }
        point = result;
        distance = t;
        if (outFace)
            *outFace = face;
        return true;
    }
};

} // namespace

bool SceneVCGModel::intersectEveryFace(const Line3d &ray, const CFaceO **face, Point3d &point, double &distance,
                                       bool snap)
{
    const Vector4 from(ray.origin[0], ray.origin[1], ray.origin[2], 1.0);
    const Vector4 to(ray.direction[0], ray.direction[1], ray.direction[2], 1.0);
    if (!SceneElement::intersect(from, to, nullptr))
        return false;
    const Matrix m = getCompleteTransformMatrix();
    if (mp_MeshModel == nullptr)
        return false;
    if (face)
        *face = nullptr;
    NearestFace nearest;
    const CMeshO &mesh = mp_MeshModel->m_LoadedMesh;
    for (std::size_t i = 0; i < mesh.face.size(); ++i) {
        const CFaceO &f = mesh.face[i];
        if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
            continue;
        nearest.test(m, ray, f, i);
    }
    return nearest.report(face, point, distance, snap);
}

void SceneVCGModel::invalidatePickTree()
{
    std::lock_guard<std::mutex> lock(m_PickTreeMutex);
    mp_PickTree.reset();
    m_PickTreeKey = nullptr;
    m_PickTreeFaces = 0;
}

bool SceneVCGModel::intersect(const Line3d &ray, const CFaceO **face, Point3d &point, double &distance, bool snap)
{
    const Vector4 from(ray.origin[0], ray.origin[1], ray.origin[2], 1.0);
    const Vector4 to(ray.direction[0], ray.direction[1], ray.direction[2], 1.0);
    if (!SceneElement::intersect(from, to, nullptr))
        return false;
    const Matrix m = getCompleteTransformMatrix();
    if (mp_MeshModel == nullptr)
        return false;
    if (face)
        *face = nullptr;

    // The ray is carried into the mesh's own coordinates to walk the hierarchy; the
    // faces it hands out are tested exactly as by the walk over all faces.
    Matrix inverse;
    try {
        inverse = m.getInverse();
    } catch (const qel::Exception &) {
        return intersectEveryFace(ray, face, point, distance, snap);
    }
    const CMeshO &mesh = mp_MeshModel->m_LoadedMesh;
    std::shared_ptr<const mesh::FaceRayTree> tree;
    {
        std::lock_guard<std::mutex> lock(m_PickTreeMutex);
        if (!mp_PickTree || m_PickTreeKey != mesh.face.data() || m_PickTreeFaces != mesh.face.size()) {
            mp_PickTree = std::make_shared<const mesh::FaceRayTree>(mesh);
            m_PickTreeKey = mesh.face.data();
            m_PickTreeFaces = mesh.face.size();
        }
        tree = mp_PickTree;
    }
    NearestFace nearest;
    tree->traverse(carry(inverse, ray.origin), carry(inverse, ray.direction), [&](std::uint32_t i) {
        nearest.test(m, ray, mesh.face[i], i);
        return nearest.face ? nearest.t : std::numeric_limits<double>::infinity();
    });
    return nearest.report(face, point, distance, snap);
}

double SceneVCGModel::getAverageEdgeLength(unsigned int count) const
{
    if (count == 0 || mp_MeshModel == nullptr)
        return 0.0;
    double sum = 0.0;
    unsigned long long edges = 0;
    unsigned int walked = 0;
    for (const CFaceO &f : mp_MeshModel->m_LoadedMesh.face) {
        if (walked++ >= count)
            break;
        // A face slot without corners (left by a compaction) has no edges to measure.
        if (!f.V(0) || !f.V(1) || !f.V(2))
            continue;
        sum += Distance(f.cP(1), f.cP(2)) + Distance(f.cP(0), f.cP(1)) + Distance(f.cP(2), f.cP(0));
        edges += 3;
    }
    // No edge at all means no length, not 0 / 0.
    return edges == 0 ? 0.0 : sum / double(edges);
}

bool SceneVCGModel::checkForMemory(unsigned int vertices, unsigned int faces)
{
    constexpr quint64 MiB = quint64(1) << 20;
    const quint64 vertexBytes = quint64(vertices) * 104u;
    const quint64 faceBytes = quint64(faces) * 64u;
    const quint64 bytes = vertexBytes + faceBytes;
    const quint64 need = (bytes + 824u) / MiB;
    const quint64 availableBytes = util::MemInfo::getAvailableMemory();
    const quint64 available = availableBytes / MiB;

    log::Logger::log(log::Information, __FILE__, __LINE__, __func__, LOG_CATEGORY,
                     QStringLiteral("Vertex Count: %1, needed vertex memory: %2 MiB").arg(vertices).arg(vertexBytes / MiB));
    log::Logger::log(log::Information, __FILE__, __LINE__, __func__, LOG_CATEGORY,
                     QStringLiteral("Face Count: %1, needed face memory: %2 MiB").arg(faces).arg(faceBytes / MiB));
    log::Logger::log(log::Information, __FILE__, __LINE__, __func__, LOG_CATEGORY,
                     QStringLiteral("Total memory needed for working: %1 MiB").arg(2 * need));
    log::Logger::log(log::Information, __FILE__, __LINE__, __func__, LOG_CATEGORY,
                     QStringLiteral("Available physical memory: %1 MiB").arg(available));

    // The working copy needs twice the mesh. Compare with what the system can give
    // without swapping instead of filling a block of that size: touching gigabytes only
    // to free them again invites the out-of-memory killer. An unknown figure (0) does
    // not stop a load.
    const quint64 wanted = 2 * (bytes + 824u);
    if (availableBytes != 0 && wanted > availableBytes) {
        log::Logger::log(log::Error, __FILE__, __LINE__, __func__, LOG_CATEGORY,
                         QStringLiteral("Could not allocate requested memory (%1 MiB)!").arg(2 * need));
        return false;
    }
    log::Logger::log(log::Notice, __FILE__, __LINE__, __func__, LOG_CATEGORY,
                     QStringLiteral("Memory checks have been suspended on WIN64 platforms, because of "
                                    "incorrect values - load models at your own risk"));
    return true;
}

} // namespace scene
} // namespace qel
