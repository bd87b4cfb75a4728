/*
 * Draws one element with fixed-function OpenGL in a current context: draw stacks transform and
 * origin, then runs the kind's own drawGL or outlines the scaled box.
 */
#include "ostrel/scene/SceneElement.h"

#include "kernel/util/Logger.h"

#include <GL/gl.h>

namespace qel {
namespace scene {

void SceneElement::draw()
{
    if (!m_Visible)
        return;
    glPushMatrix();
    glMultMatrixd(m_Transform.data());
    glMultMatrixd(m_Origin.data());
    if (!m_BoundingBoxShown)
        drawGL();
    else if (m_HasBoundingBox)
        drawBoundingBox();
    else
        QEL_LOG(qel::log::Warning, "Scene", "Element has no bounding box!");
    glPopMatrix();
}

void SceneElement::drawBoundingBox()
{
    const Box box = getBoundingBox(true);
    auto vertex = [&box](int i) {
        const Vector4 &c = box.getCorner(i);
        glVertex3d(c[0], c[1], c[2]);
    };
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColor3d(1.0, 0.0, 1.0);
    glBegin(GL_LINE_STRIP);
    // The strip traces nine of the twelve edges in one run; the other three, 1-7, 2-4 and 3-5,
    // follow as separate pairs.
    for (int i : {0, 1, 2, 3, 0, 6, 7, 4, 5, 6})
        vertex(i);
    glEnd();
    glBegin(GL_LINES);
    for (int i : {1, 7, 2, 4, 3, 5})
        vertex(i);
    glEnd();
    glPopAttrib();
}

} // namespace scene
} // namespace qel
