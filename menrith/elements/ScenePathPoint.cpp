/*
 * Draws a small pyramid that marks one position, and registers its type with the element factory.
 * Nothing is cached: drawGL sends the geometry on each call and picks the colours from the focus
 * flag, so a change of focus shows at the next draw. Matrix and attributes are restored at the
 * end, which keeps the marker's scale and colours away from elements drawn later.
 */
#include "menrith/elements/ScenePathPoint.h"

#include "ostrel/scene/SceneElementFactory.h"

#include <GL/gl.h>

namespace qel {
namespace scene {
namespace trajectory {

const QString ScenePathPoint::TypeName = QStringLiteral("ScenePathPoint");

namespace {
const SceneElementFactory::Register registration(ScenePathPoint::TypeName, &ScenePathPoint::createElement);
}

ScenePathPoint::ScenePathPoint(const QString &name) : SceneElement(name)
{
    m_Serializable = true;
    m_Reparentable = false;
    m_Intersectable = true;
    m_ViewOrientationEnabled = false;
    // The marker's extent, although the point reports no box of its own.
    m_BoundingBox = Box(Vector4(-2.5, -5.0, -2.5, 1.0), Vector4(2.5, 5.0, 2.5, 1.0));
}

ScenePathPoint::~ScenePathPoint() = default;

SceneElement *ScenePathPoint::createElement()
{
    return new ScenePathPoint();
}

void ScenePathPoint::drawGL()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glPushMatrix();
    // Apex at the point, the 5 x 5 base 5 units above it.
    glScaled(5.0, 5.0, 5.0);
    // The calls act on a vertex in reverse order: the apex (0, 0, 1) turns to (0, -1, 0), shifts
    // to the origin and stays there when scaled, and corner (0.5, 0.5, 0) ends at (2.5, 5, 2.5).
    glTranslated(0.0, 1.0, 0.0);
    glRotated(90.0, 1.0, 0.0, 0.0);

    const GLfloat base[3] = {m_Focused ? 0.5f : 0.0f, m_Focused ? 0.2f : 0.5f, m_Focused ? 0.2f : 0.5f};
    const GLfloat apex[3] = {m_Focused ? 0.9f : 0.0f, m_Focused ? 0.6f : 0.9f, m_Focused ? 0.6f : 0.9f};
    const GLdouble corners[4][3] = {{-0.5, -0.5, 0.0}, {0.5, -0.5, 0.0}, {0.5, 0.5, 0.0}, {-0.5, 0.5, 0.0}};
    const GLdouble top[3] = {0.0, 0.0, 1.0};
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 4; ++i) {
        glColor3fv(base);
        glVertex3dv(corners[i]);
        glVertex3dv(corners[(i + 1) % 4]);
        glColor3fv(apex);
        glVertex3dv(top);
    }
    glColor3fv(base);
    // Wound against the corner order so that this face, like the four sides, is counter-clockwise
    // seen from outside.
    const int bottom[6] = {3, 2, 0, 0, 2, 1};
    for (int index : bottom)
        glVertex3dv(corners[index]);
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

} // namespace trajectory
} // namespace scene
} // namespace qel
