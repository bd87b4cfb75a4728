#include "tessik/simplify/Quadric.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace qel {
namespace lod {
namespace simplify {

namespace {
/// Smallest eigenvalue of A over its largest below which A counts as singular: along a
/// direction the planes hardly constrain the solution slides far from the edge (a vertex
/// of an almost flat or cylindrical patch ends up well off the surface). 1e-3 matches
/// the classic relative pivot bound of quadric simplification; smaller bounds doubled the
/// largest distance on the sample jaw.
constexpr double SingularRatio = 1e-3;

/// Whether A - shift I is positive definite by its leading minors: 1 when it surely is,
/// -1 when it surely is not, 0 when the minors are too close to 0 to tell after rounding
/// (scale: the size of A's entries).
int definiteAfterShift(const Quadric &q, double shift, double scale)
{
    const double b11 = q.a11 - shift, b22 = q.a22 - shift, b33 = q.a33 - shift;
    const double minor2 = b11 * b22 - q.a12 * q.a12;
    const double det = b11 * (b22 * b33 - q.a23 * q.a23) - q.a12 * (q.a12 * b33 - q.a23 * q.a13)
                       + q.a13 * (q.a12 * q.a23 - b22 * q.a13);
    // Far above the rounding of these few products (some 1e-15 of scale^k).
    const double t1 = 1e-12 * scale, t2 = t1 * scale, t3 = t2 * scale;
    if (b11 > t1 && minor2 > t2 && det > t3)
        return 1;
    if (b11 < -t1 || minor2 < -t2 || det < -t3)
        return -1;
    return 0;
}

/// Whether the smallest eigenvalue of A is above SingularRatio times the largest.
bool wellConditioned(const Quadric &q, const Eigen::Matrix3d &a)
{
    // Most matrices are decided without the eigenvalues (closed-form, with three
    // trigonometric calls, the dearest part of a rating): the largest eigenvalue lies
    // between the largest diagonal entry (or the Frobenius norm over the square root of 3)
    // and the Frobenius norm, and the smallest is above s exactly when A - s I is positive
    // definite. The relative margin of 1e-6 on s and the rounding bound of the minors
    // leave every matrix near the limit, where rounding could answer differently, to the
    // eigenvalues: the answer is always theirs.
    const double upper = std::sqrt(q.a11 * q.a11 + q.a22 * q.a22 + q.a33 * q.a33
                                   + 2.0 * (q.a12 * q.a12 + q.a13 * q.a13 + q.a23 * q.a23));
    const double lower = std::max({upper / std::sqrt(3.0), q.a11, q.a22, q.a33});
    if (upper > 0.0 && std::isfinite(upper)) {
        if (definiteAfterShift(q, SingularRatio * upper * (1.0 + 1e-6), upper) > 0)
            return true;
        if (definiteAfterShift(q, SingularRatio * lower * (1.0 - 1e-6), upper) < 0)
            return false;
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen;
    eigen.computeDirect(a, Eigen::EigenvaluesOnly);
    const Eigen::Vector3d &values = eigen.eigenvalues(); // ascending
    const double largest = values[2];
    return largest > 0.0 && values[0] > SingularRatio * largest;
}
} // namespace

bool Quadric::minimum(qel::scene::Point3d &x) const
{
    Eigen::Matrix3d a;
    a << a11, a12, a13, a12, a22, a23, a13, a23, a33;
    // The eigenvalues decide whether A is invertible enough; the solve itself goes through
    // a pivoted LDL^T, which keeps the answer accurate to the last digits (the eigenvectors
    // of the closed-form decomposition are not, and moved a grid's corner by 3e-6).
    if (!wellConditioned(*this, a))
        return false;
    const Eigen::Vector3d solution = a.ldlt().solve(-Eigen::Vector3d(b1, b2, b3));
    if (!solution.allFinite())
        return false;
    x = qel::scene::Point3d(solution[0], solution[1], solution[2]);
    return true;
}

} // namespace simplify
} // namespace lod
} // namespace qel
