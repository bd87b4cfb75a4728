#pragma once

#include "kernel/math/Vector.h"

namespace qel {
namespace indentation {

/// The parameters of a grid's approach directions and self rotations, angles in radians.
/// Polar and azimuthal values lay the directions out as a half sphere around the sphere
/// direction; the three direction values give the self-rotation angles.
struct ShieldInfo
{
    double radianPolarStepping = 0.0;
    double radianAzimuthalStepping = 0.0;
    double polarStart = 0.0;
    double polarEnd = 0.0;
    double azimuthalStart = 0.0;
    double azimuthalEnd = 0.0;
    double directionStepping = 0.0;
    double directionSteppingStart = 0.0;
    double directionSteppingEnd = 0.0;
    qel::math::Vector<double, 4> sphereDirection;
};

} // namespace indentation
} // namespace qel
