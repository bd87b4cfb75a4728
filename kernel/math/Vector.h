#pragma once

#include "kernel/math/Flush.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/util/Exception.h"

#include <QMetaType>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace qel {
namespace math {

/// A fixed-size column vector. Vector<double, 4> holds homogeneous points (w = 1) and
/// directions or sizes (w = 0); Vector<double, 3> and Vector<float, 3> hold axes and
/// positions. A default-constructed vector is all Zero.
///
/// Sums, differences and scalings flush every result component (see flushed()); the dot
/// product is flushed and rounded to single precision; cross products and lengths are exact.
template <class T, int N>
class Vector
{
    static_assert(N > 0, "a vector needs at least one component");

public:
    using value_type = T;
    static constexpr int Size = N;

    Vector()
    {
        for (int i = 0; i < N; ++i)
            m_Data[i] = NumericTraits<T>::Zero;
    }

    template <int M = N, std::enable_if_t<M == 2, int> = 0>
    Vector(T x, T y) : m_Data{x, y}
    {
    }

    template <int M = N, std::enable_if_t<M == 3, int> = 0>
    Vector(T x, T y, T z) : m_Data{x, y, z}
    {
    }

    template <int M = N, std::enable_if_t<M == 4, int> = 0>
    Vector(T x, T y, T z, T w) : m_Data{x, y, z, w}
    {
    }

    /// A homogeneous vector from three components and w (1 for points, 0 for directions).
    template <int M = N, std::enable_if_t<M == 4, int> = 0>
    Vector(const Vector<T, 3> &xyz, T w) : m_Data{xyz[0], xyz[1], xyz[2], w}
    {
    }

    /// Reads N values from an array (for example an OpenGL result buffer).
    explicit Vector(const T *values)
    {
        for (int i = 0; i < N; ++i)
            m_Data[i] = values[i];
    }

    // Vector(0) would read through a null pointer; it does not compile.
    Vector(std::nullptr_t) = delete;

    /// Converts between precisions (the loader's float centre to the scene's doubles).
    template <class U>
    explicit Vector(const Vector<U, N> &other)
    {
        for (int i = 0; i < N; ++i)
            m_Data[i] = static_cast<T>(other[i]);
    }

    T &operator[](int i) { return m_Data[i]; }
    const T &operator[](int i) const { return m_Data[i]; }

    T &x() { return m_Data[0]; }
    const T &x() const { return m_Data[0]; }
    template <int M = N, std::enable_if_t<(M > 1), int> = 0>
    T &y() { return m_Data[1]; }
    template <int M = N, std::enable_if_t<(M > 1), int> = 0>
    const T &y() const { return m_Data[1]; }
    template <int M = N, std::enable_if_t<(M > 2), int> = 0>
    T &z() { return m_Data[2]; }
    template <int M = N, std::enable_if_t<(M > 2), int> = 0>
    const T &z() const { return m_Data[2]; }
    template <int M = N, std::enable_if_t<(M > 3), int> = 0>
    T &w() { return m_Data[3]; }
    template <int M = N, std::enable_if_t<(M > 3), int> = 0>
    const T &w() const { return m_Data[3]; }

    T *data() { return m_Data; }
    const T *data() const { return m_Data; }
    const T *getData() const { return m_Data; }

    /// Exact equality of every component (no tolerance).
    bool operator==(const Vector &o) const
    {
        for (int i = 0; i < N; ++i)
            if (!(m_Data[i] == o.m_Data[i]))
                return false;
        return true;
    }
    bool operator!=(const Vector &o) const { return !(*this == o); }

    Vector operator+(const Vector &o) const
    {
        Vector r;
        for (int i = 0; i < N; ++i)
            r.m_Data[i] = flushed(m_Data[i] + o.m_Data[i]);
        return r;
    }
    Vector operator-(const Vector &o) const
    {
        Vector r;
        for (int i = 0; i < N; ++i)
            r.m_Data[i] = flushed(m_Data[i] - o.m_Data[i]);
        return r;
    }
    Vector operator-() const
    {
        Vector r;
        for (int i = 0; i < N; ++i)
            r.m_Data[i] = -m_Data[i];
        return r;
    }
    Vector &operator+=(const Vector &o) { return *this = *this + o; }
    Vector &operator-=(const Vector &o) { return *this = *this - o; }

    Vector operator*(T s) const
    {
        Vector r;
        for (int i = 0; i < N; ++i)
            r.m_Data[i] = flushed(m_Data[i] * s);
        return r;
    }
    Vector &operator*=(T s) { return *this = *this * s; }
    friend Vector operator*(T s, const Vector &v) { return v * s; }

    Vector operator/(T s) const
    {
        Vector r;
        for (int i = 0; i < N; ++i)
            r.m_Data[i] = flushed(m_Data[i] / s);
        return r;
    }
    Vector &operator/=(T s) { return *this = *this / s; }

    /// Component-wise product, each result flushed.
    Vector componentProduct(const Vector &o) const
    {
        Vector r;
        for (int i = 0; i < N; ++i)
            r.m_Data[i] = flushed(m_Data[i] * o.m_Data[i]);
        return r;
    }

    /// Sum of the component products started at Zero, flushed, then rounded to single
    /// precision: the result carries float precision even when stored in a double.
    T dot(const Vector &o) const
    {
        T sum = NumericTraits<T>::Zero;
        for (int i = 0; i < N; ++i)
            sum += m_Data[i] * o.m_Data[i];
        return roundedToSingle(flushed(sum));
    }

    /// Cross product of the first three components; a homogeneous result gets w = Zero.
    /// Nothing is flushed.
    template <int M = N, std::enable_if_t<(M == 3 || M == 4), int> = 0>
    Vector cross(const Vector &o) const
    {
        Vector r;
        r.m_Data[0] = m_Data[1] * o.m_Data[2] - m_Data[2] * o.m_Data[1];
        r.m_Data[1] = m_Data[2] * o.m_Data[0] - m_Data[0] * o.m_Data[2];
        r.m_Data[2] = m_Data[0] * o.m_Data[1] - m_Data[1] * o.m_Data[0];
        if (N == 4)
            r.m_Data[N - 1] = NumericTraits<T>::Zero;
        return r;
    }

    /// Euclidean length over all components (w included for homogeneous vectors).
    T length() const
    {
        T sum = NumericTraits<T>::Zero;
        for (int i = 0; i < N; ++i)
            sum += m_Data[i] * m_Data[i];
        return std::sqrt(sum);
    }
    T getLength() const { return length(); }

    /// Divides every component by the length when it is greater than 0; a zero vector
    /// stays as it is.
    void normalize()
    {
        const T len = length();
        if (len > NumericTraits<T>::Zero)
            for (int i = 0; i < N; ++i)
                m_Data[i] /= len;
    }
    Vector getNormalized() const
    {
        Vector r(*this);
        r.normalize();
        return r;
    }

    /// Divides by w so that w becomes 1. Throws qel::Exception (vector unchanged) when
    /// w is Zero; a vector with w = 1 is left exactly as it is.
    template <int M = N, std::enable_if_t<M == 4, int> = 0>
    void homogenize()
    {
        const T w = m_Data[3];
        if (w == NumericTraits<T>::Zero)
            QEL_THROW(QStringLiteral("Vector cannot homogenized, because last element is zero."));
        if (w == T(1))
            return;
        for (int i = 0; i < 4; ++i)
            m_Data[i] = flushed(m_Data[i] / w);
    }

    /// Angle in radians between this vector and another: the arc cosine of the
    /// single-precision dot product over the product of the lengths, in single precision.
    /// The cosine is clamped to [-1, 1] so that rounding never turns parallel vectors into
    /// NaN. A zero vector has no direction: the angle is then NaN.
    T getAngle(const Vector &o) const
    {
        const T lengths = length() * o.length();
        if (!(lengths > NumericTraits<T>::Zero))
            return std::numeric_limits<T>::quiet_NaN();
        const float cosine = static_cast<float>(dot(o) / lengths);
        return static_cast<T>(std::acos(std::max(-1.0f, std::min(1.0f, cosine))));
    }

    /// Angle in radians as the arc cosine of the normalised dot product clamped to
    /// [-1, 1]; -1 when either vector has length 0 (no direction to compare).
    T angle(const Vector &o) const
    {
        const T la = length();
        const T lb = o.length();
        if (!(la > NumericTraits<T>::Zero) || !(lb > NumericTraits<T>::Zero))
            return T(-1);
        const T cosine = dot(o) / (la * lb);
        return std::acos(std::max(T(-1), std::min(T(1), cosine)));
    }

    /// The first three components (x, y, z) of a longer vector.
    template <int M = N, std::enable_if_t<(M >= 3), int> = 0>
    Vector<T, 3> xyz() const
    {
        return Vector<T, 3>(m_Data[0], m_Data[1], m_Data[2]);
    }

    /// "(x, y, z, w)" in the shortest general number format, for logs.
    QString toString() const
    {
        QString s = QStringLiteral("(");
        for (int i = 0; i < N; ++i) {
            if (i)
                s += QStringLiteral(", ");
            s += QString::number(double(m_Data[i]), 'g', QLocale::FloatingPointShortest);
        }
        return s + QStringLiteral(")");
    }

private:
    T m_Data[N];
};

template <class T, int N>
inline T dot(const Vector<T, N> &a, const Vector<T, N> &b)
{
    return a.dot(b);
}

template <class T, int N>
inline Vector<T, N> cross(const Vector<T, N> &a, const Vector<T, N> &b)
{
    return a.cross(b);
}

} // namespace math
} // namespace qel

// Aliases for the common instantiations, also so that they can travel in QVariant and
// queued signals.
namespace qel {
namespace math {
using Vector4d = Vector<double, 4>;
using Vector3d = Vector<double, 3>;
using Vector3f = Vector<float, 3>;
} // namespace math
} // namespace qel

Q_DECLARE_METATYPE(qel::math::Vector4d)
Q_DECLARE_METATYPE(qel::math::Vector3d)
Q_DECLARE_METATYPE(qel::math::Vector3f)
