#pragma once

#include "kernel/math/Flush.h"
#include "kernel/math/Matrix.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/math/Vector.h"

#include <QMetaType>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace qel {
namespace math {

/// A rotation quaternion: vector part (x, y, z) and scalar part w, in this order.
/// toMatrix() writes the quaternion's rotation transposed (see detail::rotationFromQuaternion),
/// so a quaternion built from (axis, angle) turns points by -angle about the axis under
/// M * p, and toMatrix(a * b) == toMatrix(b) * toMatrix(a) up to flushing.
template <class T>
class Quaternion
{
public:
    /// The identity rotation (0, 0, 0, 1).
    Quaternion()
        : m_X(NumericTraits<T>::Zero), m_Y(NumericTraits<T>::Zero), m_Z(NumericTraits<T>::Zero),
          m_W(NumericTraits<T>::One)
    {
    }

    Quaternion(T x, T y, T z, T w) : m_X(x), m_Y(y), m_Z(z), m_W(w) {}

    /// (axis * sin(angle/2), cos(angle/2)); the axis is used as given, not normalised,
    /// so callers who need a unit quaternion normalise the axis first.
    template <class U>
    Quaternion(const Vector<U, 3> &axis, T angle)
    {
        const T s = std::sin(angle / T(2));
        m_X = T(axis[0]) * s;
        m_Y = T(axis[1]) * s;
        m_Z = T(axis[2]) * s;
        m_W = std::cos(angle / T(2));
    }

    /// From the upper 3x3 block of a transform, by the largest of the four trace terms
    /// (ties go to the earlier term). The block is read the way toMatrix() writes it, so
    /// matrix -> quaternion -> matrix returns a rotation unchanged. Nothing is flushed; the
    /// result is never zero.
    explicit Quaternion(const Matrix<T, 4, 4> &m)
    {
        const T m00 = m(0, 0), m01 = m(0, 1), m02 = m(0, 2);
        const T m10 = m(1, 0), m11 = m(1, 1), m12 = m(1, 2);
        const T m20 = m(2, 0), m21 = m(2, 1), m22 = m(2, 2);
        const T t[4] = {T(1) + m00 + m11 + m22, T(1) + m00 - m11 - m22,
                        T(1) - m00 + m11 - m22, T(1) - m00 - m11 + m22};
        int largest = 0;
        for (int i = 1; i < 4; ++i)
            if (t[i] > t[largest])
                largest = i;
        const T S = std::sqrt(T(4) * t[largest]);
        switch (largest) {
        case 0:
            m_X = (m12 - m21) / S;
            m_Y = (m20 - m02) / S;
            m_Z = (m01 - m10) / S;
            m_W = S / T(4);
            break;
        case 1:
            m_X = S / T(4);
            m_Y = (m10 + m01) / S;
            m_Z = (m02 + m20) / S;
            m_W = (m12 - m21) / S;
            break;
        case 2:
            m_X = (m10 + m01) / S;
            m_Y = S / T(4);
            m_Z = (m21 + m12) / S;
            m_W = (m20 - m02) / S;
            break;
        default:
            m_X = (m02 + m20) / S;
            m_Y = (m21 + m12) / S;
            m_Z = S / T(4);
            m_W = (m01 - m10) / S;
            break;
        }
    }

    T &x() { return m_X; }
    T &y() { return m_Y; }
    T &z() { return m_Z; }
    T &w() { return m_W; }
    T x() const { return m_X; }
    T y() const { return m_Y; }
    T z() const { return m_Z; }
    T w() const { return m_W; }

    bool operator==(const Quaternion &o) const
    {
        return m_X == o.m_X && m_Y == o.m_Y && m_Z == o.m_Z && m_W == o.m_W;
    }
    bool operator!=(const Quaternion &o) const { return !(*this == o); }

    /// Hamilton product this ⊗ b with the partial terms flushed: per axis
    /// flush(flush(b.i * w) + flush(i * b.w)) plus the cross term, flushed; the scalar part
    /// is w * b.w minus the flushed dot product of the vector parts.
    Quaternion operator*(const Quaternion &b) const
    {
        const T av[3] = {m_X, m_Y, m_Z};
        const T bv[3] = {b.m_X, b.m_Y, b.m_Z};
        const T crossTerm[3] = {av[1] * bv[2] - av[2] * bv[1], av[2] * bv[0] - av[0] * bv[2],
                                av[0] * bv[1] - av[1] * bv[0]};
        T v[3];
        for (int i = 0; i < 3; ++i) {
            const T pair = flushed(flushed(bv[i] * m_W) + flushed(av[i] * b.m_W));
            v[i] = flushed(pair + crossTerm[i]);
        }
        T dotProduct = NumericTraits<T>::Zero;
        for (int i = 0; i < 3; ++i)
            dotProduct += av[i] * bv[i];
        return Quaternion(v[0], v[1], v[2], m_W * b.m_W - flushed(dotProduct));
    }

    T lengthSquared() const
    {
        T sum = NumericTraits<T>::Zero;
        sum += m_X * m_X;
        sum += m_Y * m_Y;
        sum += m_Z * m_Z;
        sum += m_W * m_W;
        return sum;
    }
    T length() const { return std::sqrt(lengthSquared()); }

    Quaternion getConjugate() const { return Quaternion(-m_X, -m_Y, -m_Z, m_W); }

    /// The conjugate divided by the squared length, each component flushed. The zero
    /// quaternion has no inverse; it comes back as the zero quaternion rather than NaN.
    Quaternion getInverse() const
    {
        const T n = lengthSquared();
        if (n == NumericTraits<T>::Zero)
            return Quaternion(NumericTraits<T>::Zero, NumericTraits<T>::Zero, NumericTraits<T>::Zero,
                              NumericTraits<T>::Zero);
        return Quaternion(flushed(-m_X / n), flushed(-m_Y / n), flushed(-m_Z / n), flushed(m_W / n));
    }

    /// Scales to unit length; the zero quaternion stays as it is.
    void normalize()
    {
        const T len = length();
        if (len > NumericTraits<T>::Zero) {
            m_X /= len;
            m_Y /= len;
            m_Z /= len;
            m_W /= len;
        }
    }

    /// The 4x4 rotation with the products scaled by 2/|q|² and the rest of the identity;
    /// the zero quaternion gives the identity. Nothing is flushed.
    Matrix<T, 4, 4> toMatrix() const { return detail::rotationFromQuaternion<T>(m_X, m_Y, m_Z, m_W); }
    Matrix<T, 4, 4> getRotationMatrix() const { return toMatrix(); }

    /// The rotation axis: the vector part over its length. A zero vector part has no axis;
    /// (0, 0, 1) is given then, with a warning.
    Vector<T, 3> axis() const
    {
        const Vector<T, 3> v(m_X, m_Y, m_Z);
        const T len = v.length();
        if (!(len > NumericTraits<T>::Zero)) {
            qWarning("Quaternion::axis(): Axis not well defined for zero Quaternion. Use (0,0,1) instead.");
            return Vector<T, 3>(NumericTraits<T>::Zero, NumericTraits<T>::Zero, NumericTraits<T>::One);
        }
        return Vector<T, 3>(m_X / len, m_Y / len, m_Z / len);
    }
    Vector<T, 3> getAxis() const { return axis(); }

    /// The rotation angle in radians, 2 acos(w / |q|), in [0, 2π]; 0 for the zero quaternion.
    T angle() const
    {
        const T len = length();
        if (!(len > NumericTraits<T>::Zero))
            return NumericTraits<T>::Zero;
        const T c = std::max(T(-1), std::min(T(1), m_W / len));
        return T(2) * std::acos(c);
    }
    T getAngle() const { return angle(); }

private:
    T m_X;
    T m_Y;
    T m_Z;
    T m_W;
};

} // namespace math
} // namespace qel

namespace qel {
namespace math {
using Quaterniond = Quaternion<double>;
} // namespace math
} // namespace qel

Q_DECLARE_METATYPE(qel::math::Quaterniond)
