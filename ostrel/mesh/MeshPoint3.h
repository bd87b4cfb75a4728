#pragma once

#include <cmath>
#include <cstddef>

namespace qel {
namespace scene {

/// A 3-component point or direction of the mesh layer. Kept as three plain values so
/// that vertex and face records stay tightly packed and can be written field by field.
/// Both the short mesh-library names (X(), Norm(), ^ for the cross product, * for the dot
/// product) and the longer ones (x(), norm(), cross(), dot()) are offered.
template <typename T>
class Point3
{
public:
    using ScalarType = T;

    constexpr Point3() : m_V{T(0), T(0), T(0)} {}
    constexpr Point3(T x, T y, T z) : m_V{x, y, z} {}
    template <typename U>
    explicit constexpr Point3(const Point3<U> &other)
        : m_V{T(other[0]), T(other[1]), T(other[2])}
    {
    }

    T &operator[](std::size_t i) { return m_V[i]; }
    const T &operator[](std::size_t i) const { return m_V[i]; }

    T &X() { return m_V[0]; }
    T &Y() { return m_V[1]; }
    T &Z() { return m_V[2]; }
    const T &X() const { return m_V[0]; }
    const T &Y() const { return m_V[1]; }
    const T &Z() const { return m_V[2]; }
    T &x() { return m_V[0]; }
    T &y() { return m_V[1]; }
    T &z() { return m_V[2]; }
    const T &x() const { return m_V[0]; }
    const T &y() const { return m_V[1]; }
    const T &z() const { return m_V[2]; }

    T *data() { return m_V; }
    const T *data() const { return m_V; }

    Point3 operator+(const Point3 &o) const { return {m_V[0] + o.m_V[0], m_V[1] + o.m_V[1], m_V[2] + o.m_V[2]}; }
    Point3 operator-(const Point3 &o) const { return {m_V[0] - o.m_V[0], m_V[1] - o.m_V[1], m_V[2] - o.m_V[2]}; }
    Point3 operator-() const { return {-m_V[0], -m_V[1], -m_V[2]}; }
    Point3 operator*(T s) const { return {m_V[0] * s, m_V[1] * s, m_V[2] * s}; }
    Point3 operator/(T s) const { return {m_V[0] / s, m_V[1] / s, m_V[2] / s}; }
    Point3 &operator+=(const Point3 &o) { m_V[0] += o.m_V[0]; m_V[1] += o.m_V[1]; m_V[2] += o.m_V[2]; return *this; }
    Point3 &operator-=(const Point3 &o) { m_V[0] -= o.m_V[0]; m_V[1] -= o.m_V[1]; m_V[2] -= o.m_V[2]; return *this; }
    Point3 &operator*=(T s) { m_V[0] *= s; m_V[1] *= s; m_V[2] *= s; return *this; }
    Point3 &operator/=(T s) { m_V[0] /= s; m_V[1] /= s; m_V[2] /= s; return *this; }

    /// Dot product.
    T operator*(const Point3 &o) const { return dot(o); }
    /// Cross product.
    Point3 operator^(const Point3 &o) const { return cross(o); }

    T dot(const Point3 &o) const { return m_V[0] * o.m_V[0] + m_V[1] * o.m_V[1] + m_V[2] * o.m_V[2]; }
    Point3 cross(const Point3 &o) const
    {
        return {m_V[1] * o.m_V[2] - m_V[2] * o.m_V[1],
                m_V[2] * o.m_V[0] - m_V[0] * o.m_V[2],
                m_V[0] * o.m_V[1] - m_V[1] * o.m_V[0]};
    }
    T SquaredNorm() const { return dot(*this); }
    T Norm() const { return std::sqrt(SquaredNorm()); }
    T squaredNorm() const { return SquaredNorm(); }
    T norm() const { return Norm(); }

    /// Scales to unit length; a zero vector stays zero instead of becoming NaN.
    Point3 &Normalize()
    {
        const T n = Norm();
        if (n > T(0))
            *this /= n;
        return *this;
    }
    Point3 normalized() const { Point3 p(*this); return p.Normalize(); }

    bool operator==(const Point3 &o) const { return m_V[0] == o.m_V[0] && m_V[1] == o.m_V[1] && m_V[2] == o.m_V[2]; }
    bool operator!=(const Point3 &o) const { return !(*this == o); }

private:
    T m_V[3];
};

template <typename T>
inline Point3<T> operator*(T s, const Point3<T> &p) { return p * s; }

template <typename T>
inline T Distance(const Point3<T> &a, const Point3<T> &b) { return (a - b).Norm(); }

using Point3d = Point3<double>;
using Point3f = Point3<float>;

} // namespace scene
} // namespace qel
