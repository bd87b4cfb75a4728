#pragma once

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"

namespace qel {
namespace trajectory {

/// The framework's rotation of the pair (axis, angle): clockwise by angle when seen from
/// the tip of the unit axis (setRotation's sense). No translation.
inline qel::math::Matrix<double, 4, 4> rotationOf(const qel::math::Vector<double, 4> &axis, double angle)
{
    qel::math::Matrix<double, 4, 4> m = qel::math::Matrix<double, 4, 4>::identity();
    m.setRotation(axis.xyz(), angle);
    return m;
}

/// The rotation by angle about the normalised axis in the right-hand sense: with
/// axis = a × b and angle the angle between a and b it carries a onto b.
inline qel::math::Matrix<double, 4, 4> rotationCarrying(const qel::math::Vector<double, 4> &axis, double angle)
{
    return rotationOf(axis.getNormalized(), -angle);
}

/// The rotation about a centre: T(centre) · R · T(centre)⁻¹.
inline qel::math::Matrix<double, 4, 4> aboutCenter(const qel::math::Matrix<double, 4, 4> &rotation,
                                                  const qel::math::Vector<double, 4> &center)
{
    const qel::math::Matrix<double, 4, 4> to = qel::math::Matrix<double, 4, 4>::translation(center[0], center[1], center[2]);
    return to * rotation * to.getInverse();
}

} // namespace trajectory
} // namespace qel
