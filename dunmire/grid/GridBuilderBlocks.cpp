// The grid builder's building blocks: lattices of balls and discs, shield directions, the
// counts that are checked before anything is allocated, the plane fit and box faces.

#include "dunmire/grid/GridBuilder.h"
#include "dunmire/grid/JacobiEigen.h"

#include "kernel/math/Flush.h"
#include "kernel/util/Exception.h"

#include <cmath>
#include <limits>
#include <memory>

namespace qel {
namespace indentation {

using qel::math::flushed;

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

GridBuilder::Vector4 cleaned(GridBuilder::Vector4 v)
{
    for (int i = 0; i < 4; ++i)
        v[i] = flushed(v[i]);
    return v;
}

/// Points of the row whose half width is the root of the value, spacing d:
/// 2 * trunc(w / d) + 1.
double rowCount(double squaredHalfWidth, double distance)
{
    return 2.0 * std::trunc(std::sqrt(std::max(0.0, squaredHalfWidth)) / distance) + 1.0;
}

/// k = trunc(x / d) as a loop bound; x / d is known to be small.
int steps(double x, double d)
{
    return int(std::trunc(x / d));
}

/// Whole steps of the stepping that fit into the span, an end that the steps reach but for
/// rounding included (82 deg + 4 * 4 deg lands 6.7e-16 rad past 98 deg in radians). -1
/// for a span below zero; not finite for a span that no count of steps covers.
double wholeSteps(double span, double stepping)
{
    const double q = span / stepping;
    if (!std::isfinite(q))
        return q;
    return std::floor(q + 1e-9 * std::max(1.0, std::fabs(q)));
}

} // namespace

double GridBuilder::countDiscPositions(double radius, double distance)
{
    if (!(distance > 0.0) || !std::isfinite(radius) || !std::isfinite(distance))
        return 0.0;
    const double n = std::trunc(radius / distance);
    if (n < 0.0)
        return 0.0;
    // More than 2000 rows: at least pi * 1999^2 points, far beyond the limit.
    if (n > 2000.0)
        return Infinity;
    double count = 0.0;
    for (int k = -int(n); k <= int(n); ++k) {
        const double y = k * distance;
        count += rowCount(radius * radius - y * y, distance);
    }
    return count;
}

double GridBuilder::countSpherePositions(double radius, double distance)
{
    if (!(distance > 0.0) || !std::isfinite(radius) || !std::isfinite(distance))
        return 0.0;
    const double n = std::trunc(radius / distance);
    // More than 100 layers: at least 4/3 pi 99^3 points, far beyond the limit.
    if (n > 100.0)
        return Infinity;
    double count = 0.0;
    for (int k = -int(n); k <= int(n); ++k) {
        const double h = k * distance;
        count += countDiscPositions(std::sqrt(std::max(0.0, radius * radius - h * h)), distance);
    }
    return count;
}

double GridBuilder::countShieldDirections(const ShieldInfo &shield)
{
    const double sp = shield.radianPolarStepping;
    const double sa = shield.radianAzimuthalStepping;
    if (!(sp > 0.0) || !(sa > 0.0))
        return 0.0;
    const double polar = wholeSteps(shield.polarEnd - shield.polarStart, sp) + 1.0;
    const double azimuthal = wholeSteps(shield.azimuthalEnd - shield.azimuthalStart, sa) + 1.0;
    const double count = std::max(0.0, polar) * std::max(0.0, azimuthal);
    return std::isfinite(count) ? count : Infinity;
}

void GridBuilder::buildDiscPositions(Grid::VectorList &list, double radius, double distance, double z,
                                     const Matrix *matrix)
{
    if (!(distance > 0.0) || !(countDiscPositions(radius, distance) <= double(Grid::MaxPositions)))
        return;
    const int n = steps(radius, distance);
    const double d = std::fabs(distance);
    auto row = [&](int j) {
        const double y = j * distance;
        const int m = steps(std::sqrt(std::max(0.0, radius * radius - y * y)), d);
        auto add = [&](int i) { list.push_back(new Vector4(cleaned((*matrix) * Vector4(i * d, y, z, 1.0)))); };
        for (int i = 0; i <= m; ++i)
            add(i);
        for (int i = 1; i <= m; ++i)
            add(-i);
    };
    for (int j = 0; j <= n; ++j)
        row(j);
    for (int j = 1; j <= n; ++j)
        row(-j);
}

void GridBuilder::checkBall(double radius, double distance)
{
    if (!std::isfinite(radius) || !std::isfinite(distance))
        QEL_THROW(QStringLiteral("radius and distance have to be finite numbers"));
    if (distance <= 0.0)
        QEL_THROW(QStringLiteral("distance has to be greater then 0"));
    if (std::trunc(radius / distance) < 1.0)
        QEL_THROW(QStringLiteral("distance is to small"));
}

void GridBuilder::buildSpherePositions(Grid::VectorList &list, double radius, double distance, const Matrix *matrix)
{
    checkBall(radius, distance);
    const double n = std::trunc(radius / distance);
    const QString limits = Grid::checkLimits(countSpherePositions(radius, distance), 0.0, 0.0);
    if (!limits.isEmpty())
        QEL_THROW(limits);
    auto layer = [&](int k) {
        const double h = k * distance;
        buildDiscPositions(list, std::sqrt(std::max(0.0, radius * radius - h * h)), distance, h, matrix);
    };
    for (int k = 0; k <= int(n); ++k)
        layer(k);
    for (int k = 1; k <= int(n); ++k)
        layer(-k);
}

void GridBuilder::checkShield(const ShieldInfo &shield)
{
    const double sp = shield.radianPolarStepping;
    const double sa = shield.radianAzimuthalStepping;
    const double p0 = shield.polarStart, p1 = shield.polarEnd;
    const double a0 = shield.azimuthalStart, a1 = shield.azimuthalEnd;
    if (sp == 0.0 || sa == 0.0)
        QEL_THROW(QStringLiteral("you have to specify a polar and atimuthal stepping - return"));
    if (p1 > M_PI || p1 < 0.0 || p0 > p1)
        QEL_THROW(QStringLiteral("polar end should be <= PI and >= 0 and polar end > polar start"));
    if (p0 < 0.0 || p0 >= M_PI)
        QEL_THROW(QStringLiteral("polar start should be >= 0 and <= PI and polar start < polar end"));
    if (a1 > M_PI || a1 < 0.0 || a0 > a1)
        QEL_THROW(QStringLiteral("azimuthal end should be <= PI and >= 0 and azimuthal end > azimuthal start"));
    if (a0 < 0.0 || a0 >= M_PI)
        QEL_THROW(QStringLiteral("azimuthal start should be >= 0 and <= PI and azimuthal start < polarEnd"));
    if (shield.sphereDirection.length() == 0.0)
        QEL_THROW(QStringLiteral("your rotation direction points to nowhere... return"));
    if (sp <= 0.0)
        QEL_THROW(QStringLiteral("degree polar has to be greater then zero"));
    if (sa <= 0.0)
        QEL_THROW(QStringLiteral("degree azimuthal has to be greater then zero"));
    // Values that are no numbers pass every comparison above.
    const double all[] = {sp, sa, p0, p1, a0, a1, shield.sphereDirection[0], shield.sphereDirection[1],
                          shield.sphereDirection[2], shield.sphereDirection[3]};
    for (double value : all)
        if (!std::isfinite(value))
            QEL_THROW(QStringLiteral("the shield's values have to be finite numbers"));
}

void GridBuilder::buildShieldDirections(Grid::VectorList &list, const ShieldInfo &shield, double azimuthalStepping,
                                        const Vector4 &sphereDirection, double polarStart, double polarEnd,
                                        double azimuthalStart, double azimuthalEnd)
{
    ShieldInfo checked = shield;
    checked.radianAzimuthalStepping = azimuthalStepping;
    checked.sphereDirection = sphereDirection;
    checked.polarStart = polarStart;
    checked.polarEnd = polarEnd;
    checked.azimuthalStart = azimuthalStart;
    checked.azimuthalEnd = azimuthalEnd;
    checkShield(checked);
    const QString limits = Grid::checkLimits(0.0, countShieldDirections(checked), 0.0);
    if (!limits.isEmpty())
        QEL_THROW(limits);

    const Vector4 &v = sphereDirection;
    const bool pole = v[0] == 0.0 && v[1] == 1.0 && v[2] == 0.0 && v[3] == 0.0;
    Matrix turn = Matrix::identity();
    bool turned = false;
    if (!pole) {
        Vector3 axis(-v[2], 0.0, v[0]);
        const double length = axis.length();
        // The angle to +y in double, from both sides: a direction along an axis turns by a
        // whole multiple of a right angle and its directions stay exact axis vectors.
        double angle = std::atan2(std::sqrt(v[0] * v[0] + v[2] * v[2]), v[1]);
        if (length > 0.0) {
            axis = axis / length;
            turned = !std::isnan(angle);
        } else if (v[1] < 0.0) {
            // Straight down: the axis vanishes; a half turn about x carries +y onto -y.
            axis = Vector3(1.0, 0.0, 0.0);
            angle = M_PI;
            turned = true;
        }
        if (turned)
            turn.setRotation(axis, angle);
    }
    addShieldPoints(list, shield.radianPolarStepping, azimuthalStepping, polarStart, polarEnd, azimuthalStart,
                    azimuthalEnd, turned ? &turn : nullptr);
}

void GridBuilder::addShieldPoints(Grid::VectorList &list, double polarStepping, double azimuthalStepping,
                                  double polarStart, double polarEnd, double azimuthalStart, double azimuthalEnd,
                                  const Matrix *turn)
{
    if (!(polarStepping > 0.0) || !(azimuthalStepping > 0.0))
        return;
    // Counted in whole steps, not by repeated addition, which loses an end it reaches
    // only but for rounding; a step that lands within rounding past the end is the end.
    const double polarSteps = wholeSteps(polarEnd - polarStart, polarStepping);
    const double azimuthalSteps = wholeSteps(azimuthalEnd - azimuthalStart, azimuthalStepping);
    if (!(polarSteps >= 0.0) || !(azimuthalSteps >= 0.0) || polarSteps > double(Grid::MaxDirections)
        || azimuthalSteps > double(Grid::MaxDirections))
        return;
    const double r = 1.0;
    for (int i = 0; i <= int(polarSteps); ++i) {
        const double theta = std::min(polarStart + i * polarStepping, polarEnd);
        for (int j = 0; j <= int(azimuthalSteps); ++j) {
            const double phi = std::min(azimuthalStart + j * azimuthalStepping, azimuthalEnd);
            Vector4 p(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta), 0.0);
            if (turn)
                p = cleaned((*turn) * p);
            list.push_back(new Vector4(cleaned(p) + Vector4(0.0, 0.0, 0.0, 0.0))); // no -0
            if (theta == 0.0 || theta == M_PI)
                break;
        }
    }
}

bool GridBuilder::fitPlane(const std::vector<Vector3> &points, Plane &plane)
{
    if (points.empty())
        return false;
    Vector3 mean;
    for (const Vector3 &q : points)
        for (int i = 0; i < 3; ++i)
            mean[i] += q[i];
    for (int i = 0; i < 3; ++i)
        mean[i] /= double(points.size());
    Matrix covariance; // all zero
    for (const Vector3 &q : points)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                covariance(r, c) += (q[r] - mean[r]) * (q[c] - mean[c]);
    covariance(3, 3) = 1.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(covariance(r, c)))
                return false;
    Vector4 values;
    Matrix vectors;
    qel::math::jacobiEigenDecomposition(covariance, &values, &vectors);
    int least = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(values[i]) < std::fabs(values[least]))
            least = i;
    const Vector3 w(vectors(0, least), vectors(1, least), vectors(2, least));
    const double length = w.length();
    if (!(length > 0.0))
        return false;
    Vector4 normal(w[0] / length, w[1] / length, w[2] / length, 0.0);
    normal.normalize();
    const double d = (w[0] * mean[0] + w[1] * mean[1] + w[2] * mean[2]) / length;
    plane = Plane(d, normal);
    return true;
}

GridBuilder::Vector4 GridBuilder::getBoxFaceCenter(const Box &box, int face)
{
    static const int pairs[6][2] = {{0, 5}, {7, 0}, {7, 2}, {2, 5}, {4, 6}, {1, 3}};
    const Vector4 &a = box.getCorner(pairs[face][0]);
    const Vector4 &b = box.getCorner(pairs[face][1]);
    Vector4 centre;
    for (int i = 0; i < 4; ++i)
        centre[i] = flushed(flushed(a[i] + b[i]) / 2.0);
    return centre;
}

GridBuilder::Vector4 GridBuilder::getBoxFaceNormal(const Box &box, int face)
{
    // Three corners of each face whose edge cross product points out of the box.
    static const int corners[6][3] = {{0, 6, 3}, {0, 1, 6}, {1, 2, 7}, {3, 5, 2}, {6, 7, 5}, {0, 3, 1}};
    const Vector4 &a = box.getCorner(corners[face][0]);
    Vector4 u = box.getCorner(corners[face][1]) - a;
    Vector4 v = box.getCorner(corners[face][2]) - a;
    u[3] = 0.0;
    v[3] = 0.0;
    Vector4 normal = u.cross(v);
    normal.normalize();
    return normal;
}

} // namespace indentation
} // namespace qel
