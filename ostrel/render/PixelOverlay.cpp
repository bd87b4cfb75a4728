/*
 * Swaps in a projection of one unit per pixel around a callback, and offers a square to draw with
 * it.
 */
#include "ostrel/render/PixelOverlay.h"

#include <GL/gl.h>

namespace qel {
namespace scene {

void drawInPixels(const std::function<void()> &draw)
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Near 1 and far 100 show z from -1 to -100, so draw must move flat shapes, such as the square
    // at z = 0, into that range.
    glOrtho(0, viewport[2], 0, viewport[3], 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    draw();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void drawFilledSquare(double size)
{
    glBegin(GL_QUADS);
    glVertex2d(0, 0);
    glVertex2d(size, 0);
    glVertex2d(size, size);
    glVertex2d(0, size);
    glEnd();
}

} // namespace scene
} // namespace qel
