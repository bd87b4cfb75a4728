#pragma once

#include <cmath>

namespace qel {
namespace trajectory {

/// How many steps of lambda cover length: one for every lambda begun, with a hair of
/// tolerance, so that a length of n lambda (give or take the last bits of its sum or of a
/// unit's scaling) is n steps and not n + 1. 0 for a length of 0; infinite for an infinite
/// length.
inline double stepsOfLambda(double length, double lambda)
{
    return std::ceil(length / lambda * (1.0 - 1e-9));
}

} // namespace trajectory
} // namespace qel
