#pragma once

#include "kernel/math/NumericTraits.h"
#include "kernel/math/Vector.h"

#include <QMetaType>

namespace qel {
namespace math {

/// A plane as a distance followed by a normal (w = 0): the points p with normal · p equal
/// to the distance.
template <class T>
class Plane
{
public:
    Plane() : m_Distance(NumericTraits<T>::Zero) {}
    Plane(T distance, const Vector<T, 4> &normal) : m_Distance(distance), m_Normal(normal) {}

    /// The plane through three points: unit normal normalise((p3 - p1) × (p2 - p1)) with
    /// w = 0, distance normal · p1 (single precision, as every dot product). Collinear
    /// points give a zero normal and distance 0.
    Plane(const Vector<T, 4> &p1, const Vector<T, 4> &p2, const Vector<T, 4> &p3)
    {
        m_Normal = (p3 - p1).cross(p2 - p1);
        m_Normal[3] = NumericTraits<T>::Zero;
        m_Normal.normalize();
        m_Distance = m_Normal.dot(p1);
    }

    T getDistance() const { return m_Distance; }
    void setDistance(T distance) { m_Distance = distance; }
    const Vector<T, 4> &getNormal() const { return m_Normal; }
    void setNormal(const Vector<T, 4> &normal) { m_Normal = normal; }

    /// Signed distance of a point (w = 1 or 0 alike, only x, y, z count) from the plane,
    /// positive on the side the normal points to.
    T signedDistance(const Vector<T, 4> &point) const
    {
        const Vector<T, 4> p(point[0], point[1], point[2], NumericTraits<T>::Zero);
        return m_Normal.dot(p) - m_Distance;
    }

    /// Projection of a point onto the plane through the origin with this normal:
    /// p − (p · n) n, with the dot in single precision and the products and the difference
    /// flushed. The normal is expected to be of unit length.
    Vector<T, 4> projectThroughOrigin(const Vector<T, 4> &point) const
    {
        return point - m_Normal * point.dot(m_Normal);
    }

    /// Projection of a point onto this plane along the normal (unit normal expected).
    Vector<T, 4> project(const Vector<T, 4> &point) const
    {
        return point - m_Normal * signedDistance(point);
    }

    bool operator==(const Plane &o) const { return m_Distance == o.m_Distance && m_Normal == o.m_Normal; }
    bool operator!=(const Plane &o) const { return !(*this == o); }

private:
    T m_Distance;
    Vector<T, 4> m_Normal;
};

} // namespace math
} // namespace qel

namespace qel {
namespace math {
using Planed = Plane<double>;
} // namespace math
} // namespace qel

Q_DECLARE_METATYPE(qel::math::Planed)
