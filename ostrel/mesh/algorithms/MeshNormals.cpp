#include "ostrel/mesh/algorithms/MeshNormals.h"

#include "ostrel/mesh/algorithms/FaceChunkBounds.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"

#include <cmath>

namespace qel {
namespace scene {
namespace mesh {

namespace {

inline bool hasCorners(const CFaceO &f)
{
    return f.V(0) != nullptr && f.V(1) != nullptr && f.V(2) != nullptr;
}

} // namespace

void updateFaceNormals(CMeshO &m)
{
    forEachPart(m.face.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t fi = begin; fi < end; ++fi) {
            CFaceO &f = m.face[fi];
            if (f.IsD() || !hasCorners(f))
                continue;
            f.N() = (f.cP(1) - f.cP(0)) ^ (f.cP(2) - f.cP(0));
        }
    });
}

namespace {

void normalizeFaceNormals(CMeshO &m)
{
    forEachPart(m.face.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t fi = begin; fi < end; ++fi)
            if (!m.face[fi].IsD())
                m.face[fi].N().Normalize();
    });
}

} // namespace

void updateFaceNormalsNormalized(CMeshO &m)
{
    updateFaceNormals(m);
    normalizeFaceNormals(m);
}

void updateVertexNormalsNormalizedFaceNormalized(CMeshO &m)
{
    updateFaceNormals(m);
    // A vertex's normal is the sum of its faces' normals taken in face order, so that the
    // rounding is the same however many threads run: each thread owns a range of
    // vertices and walks the faces that can use them in order, adding only to its own.
    const CVertexO *base = m.vert.data();
    const FaceChunkBounds chunks(m);
    forEachPart(m.vert.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t vi = begin; vi < end; ++vi) {
            CVertexO &v = m.vert[vi];
            if (!v.IsD() && v.IsRW())
                v.N() = Point3d(0, 0, 0);
        }
        chunks.forFacesTouching(begin, end, [&](std::size_t fi) {
            const CFaceO &f = m.face[fi];
            if (f.IsD() || !hasCorners(f))
                return;
            for (int j = 0; j < 3; ++j) {
                CVertexO *v = f.V(j);
                const std::size_t vi = std::size_t(v - base);
                if (vi >= begin && vi < end && !v->IsD() && v->IsRW())
                    v->N() += f.cN();
            }
        });
        for (std::size_t vi = begin; vi < end; ++vi) {
            CVertexO &v = m.vert[vi];
            if (!v.IsD() && v.IsRW())
                v.N().Normalize();
        }
    });
    normalizeFaceNormals(m);
}

namespace {

void addLiveVertices(Box3d &box, const CMeshO &m, std::size_t begin, std::size_t end)
{
    for (std::size_t vi = begin; vi < end; ++vi) {
        const CVertexO &v = m.vert[vi];
        if (!v.IsD())
            box.Add(v.cP());
    }
}

bool hasNaN(const Box3d &box)
{
    for (int i = 0; i < 3; ++i)
        if (std::isnan(box.min[i]) || std::isnan(box.max[i]))
            return true;
    return false;
}

} // namespace

void updateBoundingBox(CMeshO &m)
{
    // Each range's box, then their union in range order: the same box one walk gives, for
    // minimum and maximum do not depend on the order. A position that is not a number
    // makes the walk's box depend on where it stands, so such a mesh is walked in order.
    Box3d parts[MaxParts];
    const std::size_t used = forEachPart(m.vert.size(), MinItemsPerPart,
                                         [&](std::size_t part, std::size_t begin, std::size_t end) {
                                             addLiveVertices(parts[part], m, begin, end);
                                         });
    m.bbox.SetNull();
    bool ordered = true;
    for (std::size_t part = 0; part < used && ordered; ++part)
        ordered = !hasNaN(parts[part]);
    if (!ordered) {
        addLiveVertices(m.bbox, m, 0, m.vert.size());
        return;
    }
    for (std::size_t part = 0; part < used; ++part)
        m.bbox.Add(parts[part]);
}

} // namespace mesh
} // namespace scene
} // namespace qel
