#include "ostrel/mesh/algorithms/MeshNormals.h"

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
    for (CFaceO &f : m.face) {
        if (f.IsD() || !hasCorners(f))
            continue;
        f.N() = (f.cP(1) - f.cP(0)) ^ (f.cP(2) - f.cP(0));
    }
}

void updateFaceNormalsNormalized(CMeshO &m)
{
    updateFaceNormals(m);
    for (CFaceO &f : m.face)
        if (!f.IsD())
            f.N().Normalize();
}

void updateVertexNormalsNormalizedFaceNormalized(CMeshO &m)
{
    updateFaceNormals(m);
    for (CVertexO &v : m.vert)
        if (!v.IsD() && v.IsRW())
            v.N() = Point3d(0, 0, 0);
    for (CFaceO &f : m.face) {
        if (f.IsD() || !hasCorners(f))
            continue;
        for (int j = 0; j < 3; ++j) {
            CVertexO *v = f.V(j);
            if (!v->IsD() && v->IsRW())
                v->N() += f.cN();
        }
    }
    for (CVertexO &v : m.vert)
        if (!v.IsD() && v.IsRW())
            v.N().Normalize();
    for (CFaceO &f : m.face)
        if (!f.IsD())
            f.N().Normalize();
}

void updateBoundingBox(CMeshO &m)
{
    m.bbox.SetNull();
    for (const CVertexO &v : m.vert)
        if (!v.IsD())
            m.bbox.Add(v.cP());
}

} // namespace mesh
} // namespace scene
} // namespace qel
