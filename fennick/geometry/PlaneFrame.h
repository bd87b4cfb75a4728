#pragma once

#include "fennick/FennickExport.h"

#include "ostrel/mesh/MeshPoint3.h"

namespace qel {
namespace fittingtools {
namespace geometry {

using qel::scene::Point3d;

/// The frame of a fitted plane: the axis and angle of the rotation that turns +z onto
/// the unit normal n.
struct PlaneFrame
{
    /// Unit vector along (0, 0, 1) x n; (1, 0, 0) when n points exactly along -z (a zero
    /// cross product there would leave no rotation at all) and zero along +z.
    Point3d axis;
    /// Angle between n and +z in degrees, in double precision: a normal along +x gives 90,
    /// one along -z 180.
    double degree = 0.0;
};

FENNICK_EXPORT PlaneFrame planeFrame(const Point3d &unitNormal);

/// p rotated by `degree` about the unit axis (quaternion product q (0; p) q-bar with
/// q = (cos h; axis sin h), h = degree / 180 pi / 2).
FENNICK_EXPORT Point3d rotateAbout(const Point3d &p, const Point3d &unitAxis, double degree);

/// The unit normal a frame stands for: +z rotated by degree about the axis, components
/// below Epsilon written as 0. A zero axis gives (0, 0, cos degree).
FENNICK_EXPORT Point3d normalFromFrame(const Point3d &axis, double degree);

/// The row vector (v, w) times the rotation matrix of the quaternion (axis sin h, cos h),
/// h = angle / 2 (radians): v turned about the axis by -angle. Components below Epsilon
/// are written as 0; all four are returned (the fourth is w).
FENNICK_EXPORT void rowTimesRotation(const double v[4], const Point3d &axis, double angle, double out[4]);

} // namespace geometry
} // namespace fittingtools
} // namespace qel
