#pragma once

#include "ostrel/mesh/MeshPoint3.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace qel {
namespace fittingtools {
namespace geometry {

/// Hash of a point's exact coordinates for lookups by equality (-0 and +0 hash alike,
/// as they compare equal).
struct PointHash
{
    std::size_t operator()(const qel::scene::Point3d &p) const
    {
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t i = 0; i < 3; ++i) {
            const double v = p[i] + 0.0;
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
            h ^= h >> 29;
        }
        return std::size_t(h);
    }
};

} // namespace geometry
} // namespace fittingtools
} // namespace qel
