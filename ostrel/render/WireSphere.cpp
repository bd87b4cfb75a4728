/*
 * Computes points from polar and azimuth angles and sends them straight to GL, as line loops for
 * the rings and line strips for the meridians.
 */
#include "ostrel/render/WireSphere.h"

#include <GL/gl.h>
#include <cmath>

namespace qel {
namespace scene {

namespace {

void sphereVertex(double radius, double polar, double azimuth)
{
    glVertex3d(radius * std::sin(polar) * std::cos(azimuth), radius * std::sin(polar) * std::sin(azimuth),
               radius * std::cos(polar));
}

} // namespace

void drawWireSphere(double radius, int slices, int stacks)
{
    // Both counts are divisors below, so zero must not get past here.
    if (slices <= 0 || stacks <= 0)
        return;
    const double pi = std::acos(-1.0);
    for (int i = 1; i < stacks; ++i) {
        // stacks = 4 gives rings at 45, 90 and 135 degrees; the poles need none.
        const double polar = pi * i / stacks;
        glBegin(GL_LINE_LOOP);
        for (int j = 0; j <= slices; ++j)
            sphereVertex(radius, polar, -2.0 * pi * j / slices);
        glEnd();
    }
    for (int k = 0; k < slices; ++k) {
        const double azimuth = -2.0 * pi * k / slices;
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j <= stacks; ++j)
            sphereVertex(radius, pi * j / stacks, azimuth);
        glEnd();
    }
}

} // namespace scene
} // namespace qel
