#pragma once

#include "ostrel/OstrelExport.h"

#include <vector>

namespace qel {
namespace scene {

/// Sines and cosines of n equal steps around the circle (negative n walks it backwards),
/// with one extra entry that closes the circle (the first repeated).
struct OSTREL_EXPORT CircleTable
{
    std::vector<double> sine;
    std::vector<double> cosine;
};

OSTREL_EXPORT CircleTable circleTable(int n);

/// One GL primitive of a generated shape: its mode and, per vertex, a normal and a
/// position (three doubles each).
struct OSTREL_EXPORT SpherePrimitive
{
    unsigned int mode = 0;
    std::vector<double> normals;
    std::vector<double> vertices;
    int vertexCount() const { return static_cast<int>(vertices.size() / 3); }
};

/// The solid sphere as primitives: two fans for the caps and one quad strip per inner
/// ring. Kept apart from the drawing so the geometry can be checked without a context.
OSTREL_EXPORT std::vector<SpherePrimitive> solidSpherePrimitives(double radius, int slices, int stacks);

/// Draws the solid sphere around the origin with the current GL state (used by light
/// sources and picked points).
OSTREL_EXPORT void drawSolidSphere(double radius, int slices, int stacks);

} // namespace scene
} // namespace qel
