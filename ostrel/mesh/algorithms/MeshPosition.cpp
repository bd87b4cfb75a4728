/*
 * Moves a mesh's live vertices in place, by a 4x4 matrix or by a plain offset. The matrix path
 * rewrites positions first, then derives a normal matrix from the upper-left 3x3 block and applies
 * it to vertex and face normals. The offset path changes positions only, working over ranges of
 * vertices.
 */
#include "ostrel/mesh/algorithms/MeshPosition.h"

#include "ostrel/mesh/algorithms/ParallelParts.h"

#include <Eigen/LU>

#include <cmath>

namespace qel {
namespace scene {
namespace mesh {

namespace {

Point3d applyPoint(const Eigen::Matrix4d &mat, const Point3d &p)
{
    const Eigen::Vector4d r = mat * Eigen::Vector4d(p[0], p[1], p[2], 1.0);
    // Projective transforms divide by w; affine ones have w == 1.
    if (r[3] != 1.0 && r[3] != 0.0)
        return Point3d(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
    return Point3d(r[0], r[1], r[2]);
}

Point3d applyNormal(const Eigen::Matrix3d &normalMatrix, const Point3d &n)
{
    const double len = n.Norm();
    const Eigen::Vector3d r = normalMatrix * Eigen::Vector3d(n[0], n[1], n[2]);
    Point3d out(r[0], r[1], r[2]);
    // Keep the length the normal had (unit normals stay unit, zero stays zero).
    const double outLen = out.Norm();
    // A normal of length 2 that comes out with length 4 is scaled by 0.5; the test also avoids
    // dividing by a zero outLen.
    if (outLen > 0.0 && len > 0.0)
        out *= len / outLen;
    return out;
}

} // namespace

void transformPositions(CMeshO &m, const Eigen::Matrix4d &matrix, bool updateNormals)
{
    for (CVertexO &v : m.vert)
        if (!v.IsD())
            v.P() = applyPoint(matrix, v.cP());
    if (!updateNormals)
        return;
    const Eigen::Matrix3d linear = matrix.topLeftCorner<3, 3>();
    bool invertible = false;
    Eigen::Matrix3d inverse;
    double det = 0.0;
    linear.computeInverseAndDetWithCheck(inverse, det, invertible);
    // A singular linear part, such as zero scale along one axis, has no inverse: positions have
    // already changed, but normals keep their old values.
    if (!invertible)
        return;
    const Eigen::Matrix3d normalMatrix = inverse.transpose();
    // Zero tolerance: only an exact identity, as a pure translation gives, skips the normals.
    if (normalMatrix.isIdentity(0.0))
        return;
    for (CVertexO &v : m.vert)
        if (!v.IsD() && v.IsRW())
            v.N() = applyNormal(normalMatrix, v.cN());
    for (CFaceO &f : m.face)
        if (!f.IsD())
            f.N() = applyNormal(normalMatrix, f.cN());
}

void translatePositions(CMeshO &m, const Point3d &d)
{
    forEachPart(m.vert.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t vi = begin; vi < end; ++vi) {
            CVertexO &v = m.vert[vi];
            if (!v.IsD())
                v.P() += d;
        }
    });
}

} // namespace mesh
} // namespace scene
} // namespace qel
