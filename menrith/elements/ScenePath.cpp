/*
 * Draws a polyline through an element's children and saves that element with a single visibility
 * flag. The line stores no coordinates: drawGL reads the translation of each ScenePathPoint child
 * again, so moving or reordering points needs no update here. Visibility set through setVisible
 * spreads to the children, while visibility read from a project touches the path alone. A
 * registrar hands createElement to the element factory under the type name.
 */
#include "menrith/elements/ScenePath.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "menrith/elements/ScenePathPoint.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QOpenGLContext>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <GL/gl.h>

namespace qel {
namespace scene {
namespace trajectory {

const QString ScenePath::TypeName = QStringLiteral("ScenePath");

namespace {
// Must stay below TypeName: static objects of one source file are initialised from top to bottom,
// and the registrar reads the name.
const SceneElementFactory::Register registration(ScenePath::TypeName, &ScenePath::createElement);
}

ScenePath::ScenePath(const QString &name) : SceneElement(name)
{
    m_Serializable = true;
    m_Transformable = false;
    m_Reparentable = false;
    m_IsAParentNode = true;
}

ScenePath::~ScenePath() = default;

SceneElement *ScenePath::createElement()
{
    return new ScenePath();
}

void ScenePath::setVisible(bool visible)
{
    SceneElement::setVisible(visible);
    for (const Handle &child : m_Childs)
        child->setVisible(visible);
}

void ScenePath::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *, const bool &)
{
    writer->writeTextElement(QStringLiteral("visible"), QString::number(m_Visible ? 1 : 0));
}

void ScenePath::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *, Scene *, bool &)
{
    if (reader->name() != QLatin1String("visible"))
        return;
    bool ok = false;
    // Any non-zero integer means visible, so 2 or -1 shows the path, while empty text or "true"
    // throws.
    const int value = reader->readElementText().trimmed().toInt(&ok, 10);
    if (!ok)
        QEL_THROW(QStringLiteral("Path \"%1\": \"visible\" is not an integer (line %2)")
                      .arg(m_Name).arg(reader->lineNumber()));
    // Stored directly: the points keep the visibility they load themselves.
    m_Visible = value != 0;
}

void ScenePath::drawGL()
{
    if (m_Childs.size() < 2)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(0.0f, 0.9f, 0.9f);
    // A child of another type is left out and its neighbours are joined: point, model, point gives
    // one straight segment.
    glBegin(GL_LINE_STRIP);
    for (const Handle &child : m_Childs) {
        if (child->getTypeName() == ScenePathPoint::TypeName) {
            const Matrix &t = child->transformMatrix();
            glVertex3d(t[12], t[13], t[14]);
        } else {
            QEL_LOG(qel::log::Warning, "Trajectory", "SceneElement of type '%s' should not be part of the path!",
                    qPrintable(child->getTypeName()));
        }
    }
    glEnd();
    glPopAttrib();
}

} // namespace trajectory
} // namespace scene
} // namespace qel
