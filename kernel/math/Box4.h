#pragma once

#include "kernel/math/Flush.h"
#include "kernel/math/Matrix.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/math/Vector.h"
#include "kernel/util/Logger.h"

#include <QMetaType>
#include <limits>

namespace qel {
namespace math {

/// An axis-aligned bounding box kept as centre (w = 1), size (edge lengths, w = 0) and its
/// eight corners (w = 1). Drawing and picking rely on the corner order: the signs of the
/// half size per axis are (+,+,+), (+,-,+), (-,-,+), (-,+,+), (-,-,-), (-,+,-), (+,+,-),
/// (+,-,-). A box whose centre has w == Zero is empty (not yet computed); a
/// default-constructed box is all Zero and therefore empty.
template <class T>
class Box4
{
public:
    static constexpr int CornerCount = 8;

    Box4() = default;

    /// The box spanned by a minimum and a maximum corner (first three components used).
    Box4(const Vector<T, 3> &minimum, const Vector<T, 3> &maximum)
    {
        setFromMinMax(minimum[0], minimum[1], minimum[2], maximum[0], maximum[1], maximum[2]);
    }
    Box4(const Vector<T, 4> &minimum, const Vector<T, 4> &maximum)
    {
        setFromMinMax(minimum[0], minimum[1], minimum[2], maximum[0], maximum[1], maximum[2]);
    }

    /// A cube of the given edge length centred at the origin.
    explicit Box4(T edge)
    {
        m_Center = Vector<T, 4>(NumericTraits<T>::Zero, NumericTraits<T>::Zero, NumericTraits<T>::Zero,
                                NumericTraits<T>::One);
        m_Size = Vector<T, 4>(edge, edge, edge, NumericTraits<T>::Zero);
        calculateCorners();
    }

    /// Centre and size given; the corners are computed from them.
    Box4(const Vector<T, 4> &center, const Vector<T, 4> &size, bool computeCorners)
        : m_Center(center), m_Size(size)
    {
        if (computeCorners)
            calculateCorners();
    }

    bool isEmpty() const { return m_Center[3] == NumericTraits<T>::Zero; }

    const Vector<T, 4> &getCenter() const { return m_Center; }
    const Vector<T, 4> &getSize() const { return m_Size; }
    const Vector<T, 4> &getCorner(int index) const { return m_Corners[index]; }
    /// Centre and size are set as given; call calculateCorners() afterwards.
    void setCenter(const Vector<T, 4> &center) { m_Center = center; }
    void setSize(const Vector<T, 4> &size) { m_Size = size; }
    void setCorner(int index, const Vector<T, 4> &corner) { m_Corners[index] = corner; }

    /// The corners as the columns of a 4x8 matrix, in the fixed order.
    Matrix<T, 4, 8> getCorners() const
    {
        Matrix<T, 4, 8> corners;
        for (int i = 0; i < CornerCount; ++i)
            corners.setColumn(i, m_Corners[i]);
        return corners;
    }

    /// Smallest and largest coordinate per axis over the corners (w = 1).
    Vector<T, 4> getMinimum() const { return extreme(false); }
    Vector<T, 4> getMaximum() const { return extreme(true); }

    /// Recomputes the corners as centre + (±size/2) in the fixed order, w = One; nothing
    /// flushed.
    void calculateCorners()
    {
        static const int signs[CornerCount][3] = {{+1, +1, +1}, {+1, -1, +1}, {-1, -1, +1}, {-1, +1, +1},
                                                  {-1, -1, -1}, {-1, +1, -1}, {+1, +1, -1}, {+1, -1, -1}};
        for (int i = 0; i < CornerCount; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                const T half = m_Size[axis] / T(2);
                m_Corners[i][axis] = m_Center[axis] + (signs[i][axis] > 0 ? half : -half);
            }
            m_Corners[i][3] = NumericTraits<T>::One;
        }
    }

    /// This box moved by a transform: the centre multiplied and flushed, the corners
    /// multiplied all at once (not flushed), the size kept. The result is generally not
    /// axis-aligned any more; unite() with an empty box rebuilds an aligned one.
    Box4 transformed(const Matrix<T, 4, 4> &m) const
    {
        Box4 result;
        result.m_Center = m * m_Center;
        result.m_Size = m_Size;
        const Matrix<T, 4, 8> corners = m.multiplyCorners(getCorners());
        for (int i = 0; i < CornerCount; ++i)
            result.m_Corners[i] = corners.getColumn(i);
        return result;
    }

    /// Grows this box to hold the other: an empty other changes nothing, an empty this
    /// becomes a copy of the other, otherwise the box of both sets of corners.
    Box4 &unite(const Box4 &other)
    {
        if (other.isEmpty())
            return *this;
        if (isEmpty()) {
            *this = other;
            return *this;
        }
        T maximum[3], minimum[3];
        for (int axis = 0; axis < 3; ++axis) {
            maximum[axis] = NumericTraits<T>::nonpositiveMin();
            minimum[axis] = std::numeric_limits<T>::max();
        }
        const Box4 *boxes[2] = {this, &other};
        for (const Box4 *box : boxes)
            for (int i = 0; i < CornerCount; ++i)
                for (int axis = 0; axis < 3; ++axis) {
                    const T value = box->m_Corners[i][axis];
                    if (value > maximum[axis])
                        maximum[axis] = value;
                    if (value < minimum[axis])
                        minimum[axis] = value;
                }
        for (int axis = 0; axis < 3; ++axis) {
            m_Size[axis] = flushed(maximum[axis] - minimum[axis]);
            m_Center[axis] = flushed(flushed(minimum[axis] + maximum[axis]) * T(0.5));
        }
        m_Size[3] = flushed(NumericTraits<T>::One - NumericTraits<T>::One);
        m_Center[3] = flushed(flushed(NumericTraits<T>::One + NumericTraits<T>::One) * T(0.5));
        calculateCorners();
        return *this;
    }

    /// Logs centre, size and the eight corners at level 4000.
    void dump() const
    {
        QEL_LOG(log::Notice, "math", QStringLiteral("Center: (%1, %2, %3, %4)")
                                         .arg(number(m_Center[0]), number(m_Center[1]),
                                              number(m_Center[2]), number(m_Center[3])));
        QEL_LOG(log::Notice, "math", QStringLiteral("Size: (%1, %2, %3, %4)")
                                         .arg(number(m_Size[0]), number(m_Size[1]), number(m_Size[2]),
                                              number(m_Size[3])));
        for (int i = 0; i < CornerCount; ++i)
            QEL_LOG(log::Notice, "math", QStringLiteral("Vertex #%1: (%2, %3, %4, %5)")
                                             .arg(QString::number(i), number(m_Corners[i][0]),
                                                  number(m_Corners[i][1]), number(m_Corners[i][2]),
                                                  number(m_Corners[i][3])));
    }

private:
    static QString number(T value)
    {
        return QString::number(double(value), 'g', QLocale::FloatingPointShortest);
    }

    void setFromMinMax(T minX, T minY, T minZ, T maxX, T maxY, T maxZ)
    {
        m_Size = Vector<T, 4>(maxX - minX, maxY - minY, maxZ - minZ, NumericTraits<T>::Zero);
        m_Center = Vector<T, 4>(minX + m_Size[0] / T(2), minY + m_Size[1] / T(2), minZ + m_Size[2] / T(2),
                                NumericTraits<T>::One);
        calculateCorners();
    }

    Vector<T, 4> extreme(bool largest) const
    {
        Vector<T, 4> result = m_Corners[0];
        for (int i = 1; i < CornerCount; ++i)
            for (int axis = 0; axis < 3; ++axis) {
                const T value = m_Corners[i][axis];
                if (largest ? value > result[axis] : value < result[axis])
                    result[axis] = value;
            }
        result[3] = NumericTraits<T>::One;
        return result;
    }

    Vector<T, 4> m_Center;
    Vector<T, 4> m_Size;
    Vector<T, 4> m_Corners[CornerCount];
};

} // namespace math
} // namespace qel

namespace qel {
namespace math {
using Box4d = Box4<double>;
} // namespace math
} // namespace qel

Q_DECLARE_METATYPE(qel::math::Box4d)
