/*
 * Gives the math tests short names for the double types, matrices written row by row, comparisons
 * within a tolerance and texts for failure messages. Tests compare with near and print the value
 * with str when a check fails.
 */
#pragma once

#include "kernel/math/Matrix.h"
#include "kernel/math/Quaternion.h"
#include "kernel/math/Vector.h"

#include <QMetaType>
#include <QString>
#include <cmath>
#include <initializer_list>

using Vec4 = qel::math::Vector<double, 4>;
using Vec3 = qel::math::Vector<double, 3>;
using Mat4 = qel::math::Matrix<double, 4, 4>;
using Quat = qel::math::Quaternion<double>;


namespace mathtest {

/// A 4x4 matrix written the way one reads it on paper: sixteen values row after row.
inline Mat4 fromRows(std::initializer_list<double> rowMajor)
{
    Mat4 m;
    int i = 0;
    for (double v : rowMajor) {
        // The sixth value, i = 5, goes to row 1, column 1. More than sixteen values would run past
        // the matrix.
        m(i / 4, i % 4) = v;
        ++i;
    }
    return m;
}

/// Identity with the upper 3x3 block given row by row.
inline Mat4 fromBlock(std::initializer_list<double> rowMajor3x3)
{
    Mat4 m = Mat4::identity();
    int i = 0;
    for (double v : rowMajor3x3) {
        // Here i = 5 is row 1, column 2; the fourth row and column keep the identity.
        m(i / 3, i % 3) = v;
        ++i;
    }
    return m;
}

inline bool near(double a, double b, double tolerance = 1e-9) { return std::abs(a - b) <= tolerance; }

// The check is written as !(difference <= tolerance) so that a NaN, which fails the comparison,
// makes the vectors differ.
template <class T, int N>
inline bool near(const qel::math::Vector<T, N> &a, const qel::math::Vector<T, N> &b, double tolerance = 1e-9)
{
    for (int i = 0; i < N; ++i)
        if (!(std::abs(double(a[i]) - double(b[i])) <= tolerance))
            return false;
    return true;
}

inline bool near(const Mat4 &a, const Mat4 &b, double tolerance = 1e-9)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::abs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

// Compares part by part, so q and -q count as different although they stand for the same rotation.
inline bool near(const Quat &a, const Quat &b, double tolerance = 1e-9)
{
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance) && near(a.z(), b.z(), tolerance)
           && near(a.w(), b.w(), tolerance);
}

template <class T, int N>
inline QString str(const qel::math::Vector<T, N> &v)
{
    return v.toString();
}

inline QString str(const Quat &q)
{
    // Seventeen digits show even the smallest difference between two doubles.
    return QStringLiteral("(%1, %2, %3, %4)").arg(q.x(), 0, 'g', 17).arg(q.y(), 0, 'g', 17).arg(q.z(), 0, 'g', 17).arg(q.w(), 0, 'g', 17);
}

inline QString str(const Mat4 &m)
{
    QString s;
    for (int r = 0; r < 4; ++r)
        s += m.getRow(r).toString() + QLatin1Char(' ');
    return s;
}

} // namespace mathtest
