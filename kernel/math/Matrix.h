#pragma once

#include "kernel/math/Flush.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/math/Vector.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace qel {
namespace math {

template <class T, int R, int C>
class Matrix;

namespace detail {

/// Writes the rotation of the quaternion (x, y, z, w) into an identity 4x4 matrix. The
/// quaternion's rotation matrix is written row by row into storage that products read
/// column by column, so M * p turns p by the negative angle; element moves and the camera
/// are built on that sense. A zero quaternion gives the identity.
template <class T>
Matrix<T, 4, 4> rotationFromQuaternion(T x, T y, T z, T w);

} // namespace detail

/// A dense R x C matrix stored column by column: the entry of row r and column c is at
/// index r + R * c, the layout OpenGL takes (glMultMatrixd accepts data() of a 4x4
/// unchanged; the translation of a transform is at 12..14). Points are column vectors,
/// transformed as M * p. A default-constructed matrix is all Zero, not the identity.
///
/// Matrix<double, 4, 3> holds a triangle, one corner per column; Matrix<double, 4, 8> the
/// eight corners of a box.
template <class T, int R, int C>
class Matrix
{
    static_assert(R > 0 && C > 0, "a matrix needs rows and columns");

public:
    using value_type = T;
    static constexpr int Rows = R;
    static constexpr int Columns = C;
    static constexpr int Count = R * C;

    Matrix()
    {
        for (int i = 0; i < Count; ++i)
            m_Data[i] = NumericTraits<T>::Zero;
    }

    /// Reads R * C values in storage (column-major) order.
    explicit Matrix(const T *values)
    {
        for (int i = 0; i < Count; ++i)
            m_Data[i] = values[i];
    }

    // Matrix(0) would read through a null pointer; it does not compile.
    Matrix(std::nullptr_t) = delete;

    static Matrix identity()
    {
        Matrix m;
        m.setIdentity();
        return m;
    }

    /// The 4x4 transform that only moves by (x, y, z).
    template <int RR = R, int CC = C, std::enable_if_t<RR == 4 && CC == 4, int> = 0>
    static Matrix translation(T x, T y, T z)
    {
        Matrix m = identity();
        m.setTranslation(x, y, z);
        return m;
    }

    /// Storage index access: m[r + R * c].
    T &operator[](int index) { return m_Data[index]; }
    const T &operator[](int index) const { return m_Data[index]; }

    /// Entry of row r and column c.
    T &operator()(int r, int c) { return m_Data[r + R * c]; }
    const T &operator()(int r, int c) const { return m_Data[r + R * c]; }
    T get(int r, int c) const { return m_Data[r + R * c]; }
    void set(int r, int c, T value) { m_Data[r + R * c] = value; }

    T *data() { return m_Data; }
    const T *data() const { return m_Data; }
    const T *getData() const { return m_Data; }

    Vector<T, R> getColumn(int c) const { return Vector<T, R>(m_Data + R * c); }
    void setColumn(int c, const Vector<T, R> &v)
    {
        for (int r = 0; r < R; ++r)
            m_Data[r + R * c] = v[r];
    }
    Vector<T, C> getRow(int r) const
    {
        Vector<T, C> v;
        for (int c = 0; c < C; ++c)
            v[c] = m_Data[r + R * c];
        return v;
    }

    void setZero()
    {
        for (int i = 0; i < Count; ++i)
            m_Data[i] = NumericTraits<T>::Zero;
    }

    /// One on the diagonal, Zero elsewhere.
    void setIdentity()
    {
        for (int c = 0; c < C; ++c)
            for (int r = 0; r < R; ++r)
                m_Data[r + R * c] = (r == c) ? NumericTraits<T>::One : NumericTraits<T>::Zero;
    }

    /// True when every entry equals the identity exactly (a NaN never does).
    bool isIdentity() const
    {
        for (int c = 0; c < C; ++c)
            for (int r = 0; r < R; ++r)
                if (!(m_Data[r + R * c] == ((r == c) ? NumericTraits<T>::One : NumericTraits<T>::Zero)))
                    return false;
        return true;
    }

    /// Exact comparison of every entry.
    bool operator==(const Matrix &o) const
    {
        for (int i = 0; i < Count; ++i)
            if (!(m_Data[i] == o.m_Data[i]))
                return false;
        return true;
    }
    bool operator!=(const Matrix &o) const { return !(*this == o); }

    /// Ordinary matrix product; each entry is summed from Zero in column order. Not flushed,
    /// so (A * B) * p applies B first and keeps full precision.
    template <int K>
    Matrix<T, R, K> operator*(const Matrix<T, C, K> &o) const
    {
        Matrix<T, R, K> result;
        for (int k = 0; k < K; ++k)
            for (int r = 0; r < R; ++r) {
                T sum = NumericTraits<T>::Zero;
                for (int c = 0; c < C; ++c)
                    sum += m_Data[r + R * c] * o(c, k);
                result(r, k) = sum;
            }
        return result;
    }

    /// In-place product: this becomes this * other, every entry flushed (the cleaned form
    /// element transforms are accumulated in).
    template <int RR = R, int CC = C, std::enable_if_t<RR == CC, int> = 0>
    Matrix &operator*=(const Matrix &o)
    {
        Matrix product = *this * o;
        for (int i = 0; i < Count; ++i)
            m_Data[i] = flushed(product.m_Data[i]);
        return *this;
    }

    /// M * v, each component summed from Zero in column order and flushed.
    Vector<T, R> operator*(const Vector<T, C> &v) const
    {
        Vector<T, R> result;
        for (int r = 0; r < R; ++r) {
            T sum = NumericTraits<T>::Zero;
            for (int c = 0; c < C; ++c)
                sum += m_Data[r + R * c] * v[c];
            result[r] = flushed(sum);
        }
        return result;
    }

    /// Scaling by a number, every entry flushed.
    Matrix operator*(T s) const
    {
        Matrix result;
        for (int i = 0; i < Count; ++i)
            result.m_Data[i] = flushed(m_Data[i] * s);
        return result;
    }

    Matrix operator+(const Matrix &o) const
    {
        Matrix result;
        for (int i = 0; i < Count; ++i)
            result.m_Data[i] = flushed(m_Data[i] + o.m_Data[i]);
        return result;
    }

    Matrix operator-(const Matrix &o) const
    {
        Matrix result;
        for (int i = 0; i < Count; ++i)
            result.m_Data[i] = flushed(m_Data[i] - o.m_Data[i]);
        return result;
    }

    /// Transforms the eight corners of a box (one per column) at once; not flushed.
    template <int RR = R, int CC = C, std::enable_if_t<RR == CC, int> = 0>
    Matrix<T, R, 8> multiplyCorners(const Matrix<T, C, 8> &corners) const
    {
        return *this * corners;
    }

    /// Entry (r, c) of the result is entry (c, r) of this matrix.
    Matrix<T, C, R> getTransposed() const
    {
        Matrix<T, C, R> result;
        for (int c = 0; c < C; ++c)
            for (int r = 0; r < R; ++r)
                result(c, r) = m_Data[r + R * c];
        return result;
    }

    /// The inverse by Gauss-Jordan elimination with full pivoting. The identity comes back
    /// as a copy. Only an exactly zero pivot counts as singular and throws qel::Exception
    /// (a nearly singular matrix gives a very large inverse); this matrix is never changed.
    template <int RR = R, int CC = C, std::enable_if_t<RR == CC, int> = 0>
    Matrix getInverse() const
    {
        if (isIdentity())
            return *this;

        constexpr int n = R;
        Matrix a(*this);
        int pivotRowOfPass[n];
        int pivotColumnOfPass[n];
        bool columnUsed[n];
        for (int i = 0; i < n; ++i)
            columnUsed[i] = false;

        for (int pass = 0; pass < n; ++pass) {
            T largest = NumericTraits<T>::Zero;
            int pivotRow = -1;
            int pivotColumn = -1;
            // Rows already used as pivot rows sit at the index of their pivot column, so
            // one flag array marks both.
            for (int r = 0; r < n; ++r) {
                if (columnUsed[r])
                    continue;
                for (int c = 0; c < n; ++c) {
                    if (columnUsed[c])
                        continue;
                    const T magnitude = std::abs(a(r, c));
                    if (magnitude >= largest) {
                        largest = magnitude;
                        pivotRow = r;
                        pivotColumn = c;
                    }
                }
            }
            // Only NaN entries were left: there is no usable pivot.
            if (pivotRow < 0)
                QEL_THROW(QStringLiteral("Can't build inverse, because it's a singular matrix!"));

            columnUsed[pivotColumn] = true;
            if (pivotRow != pivotColumn)
                for (int c = 0; c < n; ++c)
                    std::swap(a(pivotRow, c), a(pivotColumn, c));
            pivotRowOfPass[pass] = pivotRow;
            pivotColumnOfPass[pass] = pivotColumn;

            const int p = pivotColumn;
            if (a(p, p) == 0.0)
                QEL_THROW(QStringLiteral("Can't build inverse, because it's a singular matrix!"));
            const T reciprocal = NumericTraits<T>::One / a(p, p);
            a(p, p) = NumericTraits<T>::One;
            for (int c = 0; c < n; ++c)
                a(p, c) *= reciprocal;
            for (int r = 0; r < n; ++r) {
                if (r == p)
                    continue;
                const T factor = a(r, p);
                a(r, p) = NumericTraits<T>::Zero;
                for (int c = 0; c < n; ++c)
                    a(r, c) -= a(p, c) * factor;
            }
        }

        for (int pass = n - 1; pass >= 0; --pass) {
            if (pivotRowOfPass[pass] != pivotColumnOfPass[pass])
                for (int r = 0; r < n; ++r)
                    std::swap(a(r, pivotRowOfPass[pass]), a(r, pivotColumnOfPass[pass]));
        }
        return a;
    }

    /// The rotation of (sin(angle/2) * axis, cos(angle/2)) as by the quaternion's toMatrix:
    /// identity elsewhere, the axis not normalised, a zero axis giving the identity. Applied
    /// as M * p it turns by -angle about the axis.
    template <class U, int RR = R, int CC = C, std::enable_if_t<RR == 4 && CC == 4, int> = 0>
    void setRotation(const Vector<U, 3> &axis, T angle)
    {
        const T s = std::sin(angle / T(2));
        *this = detail::rotationFromQuaternion<T>(T(axis[0]) * s, T(axis[1]) * s, T(axis[2]) * s,
                                                  std::cos(angle / T(2)));
    }

    /// The translation column of a 4x4 transform (entries 12 to 14).
    template <int RR = R, int CC = C, std::enable_if_t<RR == 4 && CC == 4, int> = 0>
    Vector<T, 3> getTranslation() const
    {
        return Vector<T, 3>(m_Data[12], m_Data[13], m_Data[14]);
    }
    template <int RR = R, int CC = C, std::enable_if_t<RR == 4 && CC == 4, int> = 0>
    void setTranslation(T x, T y, T z)
    {
        m_Data[12] = x;
        m_Data[13] = y;
        m_Data[14] = z;
    }

    /// Logs the title (when not empty) and one line per row at level 4000:
    /// "<address> <row> : |\t" followed by the row's values, each with a tab, and "|".
    void dump(const QString &title = QString()) const
    {
        if (!title.isEmpty())
            QEL_LOG(log::Notice, "math", title);
        const QString address = QString::number(reinterpret_cast<quintptr>(this), 16);
        for (int r = 0; r < R; ++r) {
            QString line = QStringLiteral("%1 %2 : |\t").arg(address).arg(r);
            for (int c = 0; c < C; ++c)
                line += QStringLiteral("%1\t").arg(
                    QString::number(double(m_Data[r + R * c]), 'g', QLocale::FloatingPointShortest));
            line += QStringLiteral("|");
            QEL_LOG(log::Notice, "math", line);
        }
    }

private:
    T m_Data[R * C];
};

template <class T, int R, int C>
inline Matrix<T, R, C> operator*(T s, const Matrix<T, R, C> &m)
{
    return m * s;
}

namespace detail {

template <class T>
Matrix<T, 4, 4> rotationFromQuaternion(T x, T y, T z, T w)
{
    const T n = x * x + y * y + z * z + w * w;
    const T s = (n > NumericTraits<T>::Zero) ? T(2) / n : NumericTraits<T>::Zero;
    Matrix<T, 4, 4> m;
    m.setIdentity();
    // Row r of the block below is written to storage entries (r, 0..2): the transpose of
    // the usual rotation matrix of the quaternion.
    m(0, 0) = T(1) - s * (y * y + z * z);
    m(0, 1) = s * (x * y + w * z);
    m(0, 2) = s * (x * z - w * y);
    m(1, 0) = s * (x * y - w * z);
    m(1, 1) = T(1) - s * (x * x + z * z);
    m(1, 2) = s * (y * z + w * x);
    m(2, 0) = s * (x * z + w * y);
    m(2, 1) = s * (y * z - w * x);
    m(2, 2) = T(1) - s * (x * x + y * y);
    return m;
}

} // namespace detail

} // namespace math
} // namespace qel

namespace qel {
namespace math {
using Matrix4d = Matrix<double, 4, 4>;
using Matrix43d = Matrix<double, 4, 3>;
} // namespace math
} // namespace qel

Q_DECLARE_METATYPE(qel::math::Matrix4d)
Q_DECLARE_METATYPE(qel::math::Matrix43d)
