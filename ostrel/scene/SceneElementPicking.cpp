#include "ostrel/scene/SceneElement.h"

#include <cmath>

namespace qel {
namespace scene {

namespace {

using Vector4 = SceneElement::Vector4;

// The twelve triangles of the box's six faces, by corner index.
constexpr int BoxTriangles[12][3] = {{0, 1, 2}, {2, 3, 0}, {7, 6, 5}, {5, 4, 7}, {0, 6, 7}, {7, 1, 0},
                                     {1, 7, 4}, {4, 2, 1}, {2, 4, 5}, {5, 3, 2}, {3, 5, 6}, {6, 0, 3}};

// Ray parameter of the hit of the ray from + t * (to - from), t >= 0, with triangle
// (a, b, c); false on a miss. Dot products carry single precision (Vector::dot), which
// keeps the results of picking what they were when the scenes were set up.
bool hitTriangle(const Vector4 &a, const Vector4 &b, const Vector4 &c, const Vector4 &from, const Vector4 &to,
                 double &t)
{
    Vector4 n = (c - a).cross(b - a);
    n[3] = 0.0;
    const double len = n.length();
    if (len > 0.0)
        for (int i = 0; i < 4; ++i)
            n[i] /= len;
    const Vector4 d = to - from;
    const double na = n.dot(a);
    const double nf = n.dot(from);
    const double nd = n.dot(d);
    t = (na - nf) / nd;
    // A ray in the plane of the face (NaN) or parallel to it (infinite) never hits it.
    if (!std::isfinite(t) || t < 0.0)
        return false;
    const Vector4 p = from + d * t;
    const Vector4 *edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (const auto &edge : edges) {
        const Vector4 &p0 = *edge[0];
        const Vector4 &q = *edge[1];
        if (!((p - p0).cross(q - p0).dot(n) >= 0.0))
            return false;
    }
    return true;
}

} // namespace

bool SceneElement::intersect(const Vector4 &from, const Vector4 &to, double *t) const
{
    if (!m_Intersectable)
        return false;
    const Box world = getBoundingBox(true).transformed(m_Transform * m_Origin);

    // The nearest face counts: a ray enters a box through one face and leaves through
    // another, and the views pick the element with the smallest t.
    bool hit = false;
    double nearest = 0.0;
    for (const auto &tri : BoxTriangles) {
        double candidate = 0.0;
        if (hitTriangle(world.getCorner(tri[0]), world.getCorner(tri[1]), world.getCorner(tri[2]), from, to,
                        candidate)) {
            if (!hit || candidate < nearest)
                nearest = candidate;
            hit = true;
        }
    }
    if (hit && t)
        *t = nearest;
    return hit;
}

} // namespace scene
} // namespace qel
