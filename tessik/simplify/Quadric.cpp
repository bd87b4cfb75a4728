#include "tessik/simplify/Quadric.h"

#include <Eigen/Dense>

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
} // namespace

bool Quadric::minimum(qel::scene::Point3d &x) const
{
    Eigen::Matrix3d a;
    a << a11, a12, a13, a12, a22, a23, a13, a23, a33;
    // The eigenvalues decide whether A is invertible enough; the solve itself goes through
    // a pivoted LDL^T, which keeps the answer accurate to the last digits (the eigenvectors
    // of the closed-form decomposition are not, and moved a grid's corner by 3e-6).
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen;
    eigen.computeDirect(a, Eigen::EigenvaluesOnly);
    const Eigen::Vector3d &values = eigen.eigenvalues(); // ascending
    const double largest = values[2];
    if (!(largest > 0.0) || !(values[0] > SingularRatio * largest))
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
