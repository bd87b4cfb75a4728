#include "fennick/geometry/PlaneFrame.h"

#include "kernel/math/Flush.h"

#include <cmath>

namespace qel {
namespace fittingtools {
namespace geometry {

namespace {
constexpr double Pi = 3.141592653589793;
}

PlaneFrame planeFrame(const Point3d &n)
{
    PlaneFrame frame;
    // (0, 0, 1) x n
    frame.axis = Point3d(0.0 * n.z() - n.y(), n.x() - 0.0 * n.z(), 0.0 * n.y() - 0.0 * n.x());
    frame.axis.Normalize();
    double c = n.z();
    if (std::abs(c) < qel::math::NumericTraits<double>::Epsilon)
        c = 0.0;
    // In double and from both sides of the angle, so that a normal along an axis gives a
    // whole multiple of 90 degrees and the normal rebuilt from the frame is the fitted one.
    const double sine = std::sqrt(n.x() * n.x() + n.y() * n.y());
    frame.degree = std::atan2(sine, c) / Pi * 180.0;
    if (frame.axis.SquaredNorm() == 0.0 && c < 0.0)
        frame.axis = Point3d(1.0, 0.0, 0.0);
    return frame;
}

Point3d rotateAbout(const Point3d &p, const Point3d &axis, double degree)
{
    const double h = degree / 180.0 * Pi * 0.5;
    const double w = std::cos(h);
    const Point3d v = axis * std::sin(h);
    // q (0; p) q-bar for a unit quaternion: p + 2w (v x p) + 2 v x (v x p).
    const Point3d t = v.cross(p) * 2.0;
    return p + t * w + v.cross(t);
}

Point3d normalFromFrame(const Point3d &axis, double degree)
{
    Point3d n = rotateAbout(Point3d(0.0, 0.0, 1.0), axis, degree);
    for (int i = 0; i < 3; ++i)
        n[std::size_t(i)] = qel::math::flushed(n[std::size_t(i)]) + 0.0; // + 0.0 turns -0 into 0
    n.Normalize();
    return n;
}

void rowTimesRotation(const double v[4], const Point3d &axis, double angle, double out[4])
{
    const double s = std::sin(angle * 0.5);
    const double x = axis.x() * s, y = axis.y() * s, z = axis.z() * s, w = std::cos(angle * 0.5);
    const double sum = x * x + y * y + z * z + w * w;
    const double k = sum == 0.0 ? 0.0 : 2.0 / sum;
    // Rows of the rotation for column vectors; the last row and column are the identity's.
    const double r[4][4] = {{1 - k * (y * y + z * z), k * (x * y - w * z), k * (x * z + w * y), 0},
                            {k * (x * y + w * z), 1 - k * (x * x + z * z), k * (y * z - w * x), 0},
                            {k * (x * z - w * y), k * (y * z + w * x), 1 - k * (x * x + y * y), 0},
                            {0, 0, 0, 1}};
    for (int j = 0; j < 4; ++j)
        out[j] = qel::math::flushed(v[0] * r[0][j] + v[1] * r[1][j] + v[2] * r[2][j] + v[3] * r[3][j]);
}

} // namespace geometry
} // namespace fittingtools
} // namespace qel
