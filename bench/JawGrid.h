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

/// The ten flat contact patches of the grazing sheets: centres (mm) on the 40 × 40 mm grid.
constexpr double GrazingPatches[10][2] = {{6.2, 7.1},   {14.8, 5.3},  {27.4, 8.6},  {34.1, 13.9}, {8.3, 19.2},
                                          {21.6, 17.7}, {31.2, 24.8}, {5.7, 31.5},  {17.9, 29.4}, {26.3, 34.6}};
/// Radius of a patch's flat facet and the width of its rim, where it falls to the sheet (mm).
constexpr double GrazingFacet = 0.62;
constexpr double GrazingRim = 0.5;
/// The vertical distance between the facing flat facets of the two sheets (mm).
constexpr double GrazingGap = 0.05;

/// How much of a grazing patch stands at (x, y): 1 on a facet, falling smoothly to 0 over
/// its rim, 0 elsewhere.
inline double grazingPatch(double x, double y)
{
    double highest = 0.0;
    for (const auto &c : GrazingPatches) {
        const double r = std::sqrt((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]));
        if (r <= GrazingFacet)
            return 1.0;
        if (r < GrazingFacet + GrazingRim) {
            const double t = (r - GrazingFacet) / GrazingRim;
            highest = std::max(highest, 1.0 - t * t * (3.0 - 2.0 * t));
        }
    }
    return highest;
}

/// Height of a grazing sheet over (x, y) in mm: the lower sheet's facets at 0, the upper's
/// at GrazingGap above them; elsewhere the sheets fall back 1 to 2 mm behind their facets
/// with gentle cusps, so the only contacts within a few tenths of a millimetre are the
/// patches (about 1.5 mm² each within 0.2 mm).
inline double grazingHeight(double x, double y, bool upper)
{
    const double away = 1.0 + 0.5 * (1.0 + std::sin(0.3 * x + (upper ? 0.4 : 0.0)) * std::cos(0.25 * y));
    const double behind = (1.0 - grazingPatch(x, y)) * away;
    return upper ? GrazingGap + behind : -behind;
}

/// Fills the empty mesh with a grid of n × n cells (2n² faces) over 40 × 40 mm at the
/// height height(x, y); no normals, box or topology.
template <class Height> void fillGrid(qel::scene::CMeshO &m, int n, Height &&height)
{
    m.reserveVertices(std::size_t((n + 1) * (n + 1)));
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double x = 40.0 * i / n, y = 40.0 * j / n;
            m.addVertex(qel::scene::Point3d(x, y, height(x, y)));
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

/// Fills the empty mesh with a jaw-like grid of n × n cells (2n² faces) over 40 × 40 mm at
/// height base + sign · jawHeight; no normals, box or topology.
inline void fillJawGrid(qel::scene::CMeshO &m, int n, double base = 0.0, double sign = 1.0, double phase = 0.0)
{
    fillGrid(m, n, [&](double x, double y) { return base + sign * jawHeight(x, y, phase); });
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
