#pragma once

#include "kernel/math/NumericTraits.h"

#include <cmath>

namespace qel {
namespace math {

/// Replaces a value whose magnitude is below the type's Epsilon by Zero. Every vector and
/// matrix operation that promises "cleaned" results goes through here, so that noise from
/// rotations does not accumulate in element transforms. NaN is left as it is.
template <class T>
inline T flushed(T value)
{
    return (NumericTraits<T>::Epsilon > std::abs(value)) ? NumericTraits<T>::Zero : value;
}

/// Dot products are handed out in single precision; callers compare them with values that
/// were computed that way when projects were written, so the rounding is part of the result.
template <class T>
inline T roundedToSingle(T value)
{
    return static_cast<T>(static_cast<float>(value));
}

} // namespace math
} // namespace qel
