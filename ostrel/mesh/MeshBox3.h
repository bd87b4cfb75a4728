#pragma once

#include "ostrel/mesh/MeshPoint3.h"

#include <algorithm>

namespace qel {
namespace scene {

/// Axis-aligned box of the mesh layer. An empty box has the minimum (1, 1, 1) and the
/// maximum (-1, -1, -1), which is how meshes mark "no live vertex yet".
template <typename T>
class Box3
{
public:
    Point3<T> min{T(1), T(1), T(1)};
    Point3<T> max{T(-1), T(-1), T(-1)};

    void SetNull()
    {
        min = Point3<T>(T(1), T(1), T(1));
        max = Point3<T>(T(-1), T(-1), T(-1));
    }
    bool IsNull() const { return min[0] > max[0] || min[1] > max[1] || min[2] > max[2]; }
    bool IsEmpty() const { return min == max; }

    /// Extends the box by a point; the first point of an empty box sets both corners.
    void Add(const Point3<T> &p)
    {
        if (IsNull()) {
            min = p;
            max = p;
            return;
        }
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], p[i]);
            max[i] = std::max(max[i], p[i]);
        }
    }
    void Add(const Box3 &b)
    {
        if (b.IsNull())
            return;
        Add(b.min);
        Add(b.max);
    }
    bool IsIn(const Point3<T> &p) const
    {
        return min[0] <= p[0] && p[0] <= max[0] && min[1] <= p[1] && p[1] <= max[1]
               && min[2] <= p[2] && p[2] <= max[2];
    }
    Point3<T> Center() const { return (min + max) / T(2); }
    Point3<T> Dim() const { return max - min; }
    T Diag() const { return Distance(min, max); }
    /// Moves both corners by a vector.
    void Translate(const Point3<T> &d)
    {
        min += d;
        max += d;
    }
    bool operator==(const Box3 &o) const { return min == o.min && max == o.max; }
    bool operator!=(const Box3 &o) const { return !(*this == o); }
};

using Box3d = Box3<double>;
using Box3f = Box3<float>;

} // namespace scene
} // namespace qel
