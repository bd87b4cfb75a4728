/*
 * Holds the colour value that vertices and faces carry: four byte channels, compared channel by
 * channel, opaque white unless set otherwise.
 */
#pragma once

#include "ostrel/OstrelExport.h"

#include <cstdint>

namespace qel {
namespace scene {

/// A 4-byte colour (red, green, blue, alpha), the colour of vertices and faces.
struct OSTREL_EXPORT Color4b
{
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    constexpr Color4b() = default;
    constexpr Color4b(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha)
    {
    }
    // Every index other than 0, 1 and 2 selects alpha, so 3 does, and so does -1.
    std::uint8_t &operator[](int i) { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
    std::uint8_t operator[](int i) const { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
    bool operator==(const Color4b &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4b &o) const { return !(*this == o); }
};

static_assert(sizeof(Color4b) == 4, "colours are stored as four bytes");

} // namespace scene
} // namespace qel
