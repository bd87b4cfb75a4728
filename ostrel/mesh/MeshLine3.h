#pragma once

#include "ostrel/mesh/MeshPoint3.h"

namespace qel {
namespace scene {

/// A pick ray as the views hand it over: the start Q0 and a second point Q1 on the ray.
/// The second member is called direction for historical reasons but holds Q1, not a
/// direction vector; ray parameters are measured in units of |Q1 - Q0|.
template <typename T>
struct Line3
{
    Point3<T> origin;
    Point3<T> direction;

    Line3() = default;
    Line3(const Point3<T> &q0, const Point3<T> &q1) : origin(q0), direction(q1) {}
    const Point3<T> &Ori() const { return origin; }
    const Point3<T> &Dir() const { return direction; }
};

using Line3d = Line3<double>;

} // namespace scene
} // namespace qel
