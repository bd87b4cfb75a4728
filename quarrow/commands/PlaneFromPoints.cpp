#include "quarrow/commands/PlaneFromPoints.h"

#include "kernel/math/Flush.h"

#include <Eigen/Dense>

#include <cmath>

namespace qel {
namespace commands {
namespace diagram {

namespace {

Eigen::Vector3d toEigen(const Point3 &p, double factor)
{
    return Eigen::Vector3d(p[0] * factor, p[1] * factor, p[2] * factor);
}

// Whether b - a and c - a span a plane, relative to their lengths so that the test does
// not depend on the units.
bool spans(const Eigen::Vector3d &u, const Eigen::Vector3d &v, Eigen::Vector3d *cross)
{
    *cross = v.cross(u);
    const double scale = u.norm() * v.norm();
    return scale > 0.0 && std::isfinite(scale) && cross->norm() > 1e-9 * scale;
}

// (P3 - P1) x (P2 - P1) of the first three points (in order) that do not lie on one line.
bool referenceNormal(const std::vector<Eigen::Vector3d> &points, Eigen::Vector3d *normal)
{
    const Eigen::Vector3d &first = points.front();
    for (std::size_t j = 1; j < points.size(); ++j) {
        const Eigen::Vector3d u = points[j] - first;
        if (u.norm() == 0.0)
            continue;
        for (std::size_t k = j + 1; k < points.size(); ++k) {
            if (spans(u, points[k] - first, normal))
                return true;
        }
    }
    return false;
}

Point3 flushedPoint(const Eigen::Vector3d &v)
{
    return Point3{{qel::math::flushed(v.x()), qel::math::flushed(v.y()), qel::math::flushed(v.z())}};
}

} // namespace

PlaneFromPoints PlaneFromPoints::fit(const std::vector<Point3> &given, double factor)
{
    PlaneFromPoints result;
    if (given.size() < 3 || !std::isfinite(factor) || factor == 0.0)
        return result;
    std::vector<Eigen::Vector3d> points;
    points.reserve(given.size());
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Point3 &p : given) {
        points.push_back(toEigen(p, factor));
        if (!points.back().allFinite())
            return result;
        mean += points.back();
    }
    mean /= double(points.size());

    Eigen::Vector3d reference;
    if (!referenceNormal(points, &reference))
        return result;
    Eigen::Vector3d normal = reference.normalized();
    if (points.size() > 3) {
        Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
        for (const Eigen::Vector3d &p : points) {
            const Eigen::Vector3d d = p - mean;
            covariance += d * d.transpose();
        }
        // Eigenvalues come in increasing order: the first vector is the direction of least
        // spread. Its sign is the solver's; the three-point rule fixes it.
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
        if (solver.info() != Eigen::Success)
            return result;
        normal = solver.eigenvectors().col(0).normalized();
        if (normal.dot(reference) < 0.0)
            normal = -normal;
    }
    result.base = flushedPoint(mean);
    result.normal = flushedPoint(normal);
    result.valid = normal.allFinite();
    return result;
}

} // namespace diagram
} // namespace commands
} // namespace qel
