#pragma once

#include "ostrel/mesh/CMeshO.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace bench {

/// Height of a jaw surface over (x, y) in mm: cusps of about 1.5 mm on a 40 mm patch,
/// shifted by phase so that two jaws need not match.
inline double jawHeight(double x, double y, double phase = 0.0)
{
    return 1.5 * std::sin(0.3 * x + phase) * std::cos(0.25 * y - phase) + 0.5 * std::sin(0.0175 * x * y);
}

/// Fills the empty mesh with a jaw-like grid of n × n cells (2n² faces) over 40 × 40 mm at
/// height base + sign · jawHeight; no normals, box or topology.
inline void fillJawGrid(qel::scene::CMeshO &m, int n, double base = 0.0, double sign = 1.0, double phase = 0.0)
{
    m.reserveVertices(std::size_t((n + 1) * (n + 1)));
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double x = 40.0 * i / n, y = 40.0 * j / n;
            m.addVertex(qel::scene::Point3d(x, y, base + sign * jawHeight(x, y, phase)));
        }
    m.reserveFaces(std::size_t(2 * n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const std::size_t a = std::size_t(i * (n + 1) + j), b = a + 1, c = a + std::size_t(n) + 2,
                              d = a + std::size_t(n) + 1;
            m.addFace(a, d, c);
            m.addFace(a, c, b);
        }
}

/// The base height of an upper jaw (sign −1, phase 0.4) over a lower one (sign +1, phase 0)
/// of n × n cells that leaves the given smallest vertical gap at the grid's vertices.
inline double upperBase(int n, double gap)
{
    double smallest = 1e300;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double x = 40.0 * i / n, y = 40.0 * j / n;
            smallest = std::min(smallest, -jawHeight(x, y, 0.4) - jawHeight(x, y, 0.0));
        }
    return gap - smallest;
}

} // namespace bench
