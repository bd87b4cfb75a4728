#pragma once

#include <limits>

namespace qel {
namespace math {

/// Per-type constants of the math templates. Epsilon is the flush-to-zero threshold of
/// every vector and matrix operation: one value project-wide, 1e-12 for double.
template <class T>
struct NumericTraits;

template <>
struct NumericTraits<double>
{
    static constexpr double Zero = 0.0;
    static constexpr double One = 1.0;
    static constexpr double Epsilon = 1e-12;
    static constexpr double nonpositiveMin() { return -std::numeric_limits<double>::max(); }
};

template <>
struct NumericTraits<float>
{
    static constexpr float Zero = 0.0f;
    static constexpr float One = 1.0f;
    static constexpr float Epsilon = 1e-6f;
    static constexpr float nonpositiveMin() { return -std::numeric_limits<float>::max(); }
};

template <>
struct NumericTraits<int>
{
    static constexpr int Zero = 0;
    static constexpr int One = 1;
    static constexpr int Epsilon = 0;
    static constexpr int nonpositiveMin() { return std::numeric_limits<int>::min(); }
};

} // namespace math
} // namespace qel
