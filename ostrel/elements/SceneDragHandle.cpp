#include "ostrel/elements/SceneDragHandle.h"

#include <GL/gl.h>

namespace qel {
namespace scene {

SceneDragHandle::SceneDragHandle(const QString &name, SceneElement *owner, const Matrix &transform)
    : SceneElement(name)
{
    m_ViewOrientationEnabled = false;
    m_Reparentable = false;
    m_Serializable = false;
    m_Manipulator = true;
    // The owner holds this handle for good; the link back must not keep the owner alive.
    mp_Parent = Handle::unowned(owner);
    m_Transform = transform;
    m_FutureTransform = m_Transform;
}

void SceneDragHandle::drawGL()
{
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glPointSize(5.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_POINTS);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
}

} // namespace scene
} // namespace qel
