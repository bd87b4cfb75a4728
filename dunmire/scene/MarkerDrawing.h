#pragma once

#include "kernel/math/Matrix.h"

namespace qel {
namespace scene {
namespace indentation {

/// The round marker texture: a 512 x 512 radial gradient, white in the middle and grey
/// (187) at the rim, transparent outside the circle; made once per texture name with the
/// GL context current. Returns the name kept in *name (0 until made).
unsigned int makeMarkerTexture(unsigned int *name);

/// Saves the GL state the markers change (enables, current colour, texture binding and
/// environment, blending) and sets it up: no lighting or depth test, colour material,
/// 2-D texture with the marker bound, blending. ~MarkerState restores what it saved.
class MarkerState
{
public:
    explicit MarkerState(unsigned int texture);
    ~MarkerState();
    MarkerState(const MarkerState &) = delete;
    MarkerState &operator=(const MarkerState &) = delete;
};

/// The rotation of the scene drawer's current model-view matrix, transposed, without
/// translation: multiplied after a translation it turns a quad towards the viewer.
qel::math::Matrix<double, 4, 4> facingMatrix();

/// One textured quad of half size h facing the viewer at (x, y, z) in the current colour.
void drawMarker(double x, double y, double z, const qel::math::Matrix<double, 4, 4> &facing, double h);

} // namespace indentation
} // namespace scene
} // namespace qel
