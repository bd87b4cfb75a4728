/*
 * Draws a square grid and its normal as two batches of lines between saved and restored attributes
 * and matrix.
 */
#include "ostrel/render/PlaneGrid.h"

#include <GL/gl.h>

namespace qel {
namespace scene {

void glDrawPlaneGrid(const float gridColor[3], const float normalColor[3])
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glPushMatrix();
    glBegin(GL_LINES);
    glColor3fv(gridColor);
    // 201 steps, each with one line at x = k and one at y = k, give 402 lines.
    for (int k = -1000; k <= 1000; k += 10) {
        glVertex3f(float(k), -1000.0f, 0.0f);
        glVertex3f(float(k), 1000.0f, 0.0f);
        glVertex3f(-1000.0f, float(k), 0.0f);
        glVertex3f(1000.0f, float(k), 0.0f);
    }
    glEnd();
    // The width cannot change between glBegin and glEnd, hence the second batch.
    glLineWidth(2.0f);
    glBegin(GL_LINES);
    glColor3fv(normalColor);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 100.0f);
    glEnd();
    glLineWidth(1.0f);
    glPopMatrix();
    glPopAttrib();
}

} // namespace scene
} // namespace qel
