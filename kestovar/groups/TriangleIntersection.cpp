/*
 * Decides whether two triangles in space meet by comparing the stretches they cut out of the line
 * shared by their two planes. trianglesIntersect first drops a pair when one triangle lies
 * strictly on one side of the other's plane, then has interval describe both stretches along the
 * largest axis of that line. When interval finds a triangle lying in the other's plane, coplanar
 * takes over with edge and containment tests in two dimensions. The helpers keep no state, so
 * calls are independent of one another.
 */
#include "kestovar/groups/TriangleIntersection.h"

#include <cmath>
#include <utility>

namespace qel {
namespace collision {

namespace {

using P = TrianglePoint;

P sub(const P &a, const P &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const P &a, const P &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
P cross(const P &a, const P &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

/// The projection axes (i0, i1) of the coplanar tests.
struct Projection
{
    int i0;
    int i1;
};

/// Edge (v0, v0 + a) against edge (u0, u1) in the projection.
bool edgeEdge(const Projection &p, const P &v0, double ax, double ay, const P &u0, const P &u1)
{
    const double bx = u0[p.i0] - u1[p.i0];
    const double by = u0[p.i1] - u1[p.i1];
    const double cx = v0[p.i0] - u0[p.i0];
    const double cy = v0[p.i1] - u0[p.i1];
    // f is the determinant of the two directions; d / f and e / f are the positions of the
    // crossing along the two edges. Edge (0,0)-(2,0) against (1,-1)-(1,1) gives f = 4, d = 2, e =
    // 2, so they cross at the middle of both.
    const double f = ay * bx - ax * by;
    const double d = by * cx - bx * cy;
    // Comparing d and e with f replaces a division, which is why the range turns round for
    // negative f. Parallel edges have f = 0 and count as not crossing here.
    if ((f > 0 && d >= 0 && d <= f) || (f < 0 && d <= 0 && d >= f)) {
        const double e = ax * cy - ay * cx;
        if (f > 0) {
            if (e >= 0 && e <= f)
                return true;
        } else if (e <= 0 && e >= f) {
            return true;
        }
    }
    return false;
}

bool edgeAgainstTriangleEdges(const Projection &p, const P &v0, const P &v1, const Triangle &u)
{
    const double ax = v1[p.i0] - v0[p.i0];
    const double ay = v1[p.i1] - v0[p.i1];
    return edgeEdge(p, v0, ax, ay, u[0], u[1]) || edgeEdge(p, v0, ax, ay, u[1], u[2])
           || edgeEdge(p, v0, ax, ay, u[2], u[0]);
}

/// Whether point v lies strictly inside triangle u in the projection.
bool pointInTriangle(const Projection &p, const P &v, const Triangle &u)
{
    double side[3];
    for (int k = 0; k < 3; ++k) {
        const P &a = u[k];
        const P &b = u[(k + 1) % 3];
        const double na = b[p.i1] - a[p.i1];
        const double nb = -(b[p.i0] - a[p.i0]);
        const double c = -na * a[p.i0] - nb * a[p.i1];
        side[k] = na * v[p.i0] + nb * v[p.i1] + c;
    }
    // The three values must share one sign; products make the winding of u irrelevant.
    return side[0] * side[1] > 0.0 && side[0] * side[2] > 0.0;
}

bool coplanar(const P &n, const Triangle &v, const Triangle &u)
{
    const double a0 = std::abs(n[0]);
    const double a1 = std::abs(n[1]);
    const double a2 = std::abs(n[2]);
    Projection p{0, 1};
    // Drops the axis where the normal is largest, which keeps the projected triangles from
    // collapsing: a normal of (0, 0, 1) keeps x and y.
    if (a0 > a1) {
        p = (a0 > a2) ? Projection{1, 2} : Projection{0, 1};
    } else {
        p = (a2 > a1) ? Projection{0, 1} : Projection{0, 2};
    }
    if (edgeAgainstTriangleEdges(p, v[0], v[1], u) || edgeAgainstTriangleEdges(p, v[1], v[2], u)
        || edgeAgainstTriangleEdges(p, v[2], v[0], u))
        return true;
    // With no edges crossing, one triangle can still contain the other whole, so one corner of
    // each settles it.
    return pointInTriangle(p, v[0], u) || pointInTriangle(p, u[0], v);
}

/// The interval of one triangle on the line of the two planes, as the unnormalised
/// pair of the method (a + b / x0, a + c / x1). False when the triangle is coplanar.
bool interval(double vv0, double vv1, double vv2, double d0, double d1, double d2, double d0d1, double d0d2,
              double &a, double &b, double &c, double &x0, double &x1)
{
    // Each branch takes as base the corner whose two edges reach the plane. Distances 1, 1, -1
    // with coordinates 0, 2, 4 give a = 4, b = 4, c = 2, x0 = x1 = -2, so the ends are 2 and 3.
    if (d0d1 > 0.0) {
        a = vv2; b = (vv0 - vv2) * d2; c = (vv1 - vv2) * d2; x0 = d2 - d0; x1 = d2 - d1;
    } else if (d0d2 > 0.0) {
        a = vv1; b = (vv0 - vv1) * d1; c = (vv2 - vv1) * d1; x0 = d1 - d0; x1 = d1 - d2;
    } else if (d1 * d2 > 0.0 || d0 != 0.0) {
        a = vv0; b = (vv1 - vv0) * d0; c = (vv2 - vv0) * d0; x0 = d0 - d1; x1 = d0 - d2;
    } else if (d1 != 0.0) {
        a = vv1; b = (vv0 - vv1) * d1; c = (vv2 - vv1) * d1; x0 = d1 - d0; x1 = d1 - d2;
    } else if (d2 != 0.0) {
        a = vv2; b = (vv0 - vv2) * d2; c = (vv1 - vv2) * d2; x0 = d2 - d0; x1 = d2 - d1;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool trianglesIntersect(const Triangle &v, const Triangle &u)
{
    // Plane of v; u entirely on one side of it cannot meet v.
    P n1 = cross(sub(v[1], v[0]), sub(v[2], v[0]));
    const double length = std::sqrt(dot(n1, n1));
    // A triangle without area has a zero normal; dividing by its length would yield NaN.
    if (length > 0.0)
        n1 = {n1[0] / length, n1[1] / length, n1[2] / length};
    const double d1 = -dot(n1, v[0]);
    const double du0 = dot(n1, u[0]) + d1;
    const double du1 = dot(n1, u[1]) + d1;
    const double du2 = dot(n1, u[2]) + d1;
    // Both products are positive only if the three distances share a strict sign; a corner in the
    // plane gives zero and keeps the pair.
    const double du0du1 = du0 * du1;
    const double du0du2 = du0 * du2;
    if (du0du1 > 0.0 && du0du2 > 0.0)
        return false;

    // Plane of u, the same way.
    const P n2 = cross(sub(u[1], u[0]), sub(u[2], u[0]));
    // n2 stays unnormalised: its length scales both stretches below alike.
    const double d2 = -dot(n2, u[0]);
    const double dv0 = dot(n2, v[0]) + d2;
    const double dv1 = dot(n2, v[1]) + d2;
    const double dv2 = dot(n2, v[2]) + d2;
    const double dv0dv1 = dv0 * dv1;
    const double dv0dv2 = dv0 * dv2;
    if (dv0dv1 > 0.0 && dv0dv2 > 0.0)
        return false;

    // Direction of the intersection line; project onto its largest axis.
    const P dir = cross(n1, n2);
    int index = 0;
    double largest = std::abs(dir[0]);
    if (std::abs(dir[1]) > largest) {
        largest = std::abs(dir[1]);
        index = 1;
    }
    if (std::abs(dir[2]) > largest)
        index = 2;

    double a, b, c, x0, x1;
    if (!interval(v[0][index], v[1][index], v[2][index], dv0, dv1, dv2, dv0dv1, dv0dv2, a, b, c, x0, x1))
        return coplanar(n1, v, u);
    double d, e, f, y0, y1;
    if (!interval(u[0][index], u[1][index], u[2][index], du0, du1, du2, du0du1, du0du2, d, e, f, y0, y1))
        return coplanar(n1, v, u);

    const double xx = x0 * x1;
    const double yy = y0 * y1;
    // Multiplying the ends by x0 * x1 * y0 * y1 clears the divisions: (a + b / x0) * xxyy is a *
    // xxyy + b * x1 * yy.
    const double xxyy = xx * yy;
    double isect1[2];
    double isect2[2];
    double tmp = a * xxyy;
    isect1[0] = tmp + b * x1 * yy;
    isect1[1] = tmp + c * x0 * yy;
    tmp = d * xxyy;
    isect2[0] = tmp + e * xx * y1;
    isect2[1] = tmp + f * xx * y0;
    if (isect1[0] > isect1[1])
        std::swap(isect1[0], isect1[1]);
    if (isect2[0] > isect2[1])
        std::swap(isect2[0], isect2[1]);
    // Strict comparisons let stretches that share just an end count as meeting.
    return !(isect1[1] < isect2[0] || isect2[1] < isect1[0]);
}

} // namespace collision
} // namespace qel
