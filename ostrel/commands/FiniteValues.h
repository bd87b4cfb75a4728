#pragma once

#include <cmath>
#include <initializer_list>
#include <vector>

namespace qel {
namespace commands {
namespace scene {

/// Whether every value is a finite number. Script values reach matrices and scene
/// factors; a NaN or an infinity there spoils every later transform, so the commands
/// refuse them as a parameter failure.
inline bool allFinite(std::initializer_list<double> values)
{
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

inline bool allFinite(const std::vector<double> &values)
{
    for (double value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

} // namespace scene
} // namespace commands
} // namespace qel
