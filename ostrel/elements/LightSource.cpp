/*
 * Draws a small cone and sphere as a marker and sets up a GL spot light at the same place. The
 * slot number selects the GL light, and drawGL() passes the stored angle through
 * drawableSpreadAngle() before GL sees it. Colour and angle are saved and loaded as stored, so
 * limiting the angle affects drawing only.
 */
#include "ostrel/elements/LightSource.h"

#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/panels/LightSourceGUI.h"
#include "ostrel/render/SolidSphere.h"

#include "ostrel/scene/SceneElementFactory.h"

#include <QObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <GL/gl.h>

#include <cmath>
#include <typeinfo>

namespace qel {
namespace scene {

const QString LightSource::TypeName = QStringLiteral("Lightsource");

namespace {
const SceneElementFactory::Register registration(LightSource::TypeName, &LightSource::createElement);
}

LightSource::LightSource() : SceneElement(QObject::tr("Lightsource"))
{
    m_BoundingSphereDiameter = 10.0;
    // Encloses the marker cone, which reaches from z = -2.5 to 2.5 with a base radius of 2.
    m_BoundingBox = Box(Vector4(-2.5, -2.5, -2.5, 1.0), Vector4(2.5, 2.5, 2.5, 1.0));
    m_HasBoundingBox = false;
    m_HasScalingFactor = false;
    m_Intersectable = true;
    m_ViewOrientationEnabled = false;
    m_IsAParentNode = true;
    m_IsModifier = true;
    m_Serializable = true;
    m_HasCustomGUI = true;
}

LightSource::~LightSource() = default;

SceneElement *LightSource::createElement()
{
    return new LightSource();
}

bool LightSource::occupiesSlot() const
{
    return typeid(*this) == typeid(LightSource);
}

// Slot 0 gives GL_LIGHT1 and slot 6 gives GL_LIGHT7. Slot -1 gives GL_LIGHT0, which drawGL()
// switches off.
unsigned int LightSource::getGLLight() const
{
    return static_cast<unsigned int>(GL_LIGHT1 + getSlotNumber());
}

// GL rejects other cut-off values with an error and keeps the old one. Examples: -5 becomes 0, 120
// and 179 become 90, 45 and 180 pass unchanged.
float LightSource::drawableSpreadAngle(float angle)
{
    if (angle == 180.0f)
        return angle;
    // Needs its own test: comparisons with NaN are false, so it would otherwise fall through to
    // the last return.
    if (std::isnan(angle))
        return 90.0f;
    if (angle < 0.0f)
        return 0.0f;
    if (angle > 90.0f)
        return 90.0f;
    return angle;
}

void LightSource::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    writer->writeStartElement(QStringLiteral("diffuse"));
    const char *names[4] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i)
        writer->writeAttribute(QLatin1String(names[i]), QString::number(double(m_DiffuseColor[i]), 'g', 6));
    writer->writeEndElement();
    writer->writeTextElement(QStringLiteral("spreadangle"), QString::number(double(m_SpreadAngle), 'g', 6));
}

void LightSource::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    if (reader->name() == QLatin1String("diffuse")) {
        const QXmlStreamAttributes attributes = reader->attributes();
        const char *names[4] = {"r", "g", "b", "a"};
        // Each component is overwritten; an attribute that is absent or not a number gives 0, not
        // the default of 1.
        for (int i = 0; i < 4; ++i)
            m_DiffuseColor[i] = attributes.value(QLatin1String(names[i])).toFloat();
    } else if (reader->name() == QLatin1String("spreadangle")) {
        m_SpreadAngle = reader->readElementText().toFloat();
    }
}

QWidget *LightSource::createCustomGUI()
{
    // The panel puts itself into its dock, which is the custom GUI. Widgets are made on
    // the application thread.
    QWidget *dock = nullptr;
    qel::util::WorkerDelegate::invokeSync(
        [this, &dock] { dock = (new qel::gui::LightSourceGUI(this))->parentWidget(); });
    return dock;
}

void LightSource::drawGL()
{
    const GLenum light = getGLLight();
    // Lighting is off for the marker so that its colours appear exactly as given.
    glDisable(GL_LIGHTING);

    glBegin(GL_TRIANGLE_FAN);
    glColor3f(0.2f, 0.6f, 0.3f);
    glVertex3f(0.0f, 0.0f, 2.5f);
    for (float x = 0.0f; x < 6.283f; x += 0.26179168f) {
        glColor3f(0.4f, 0.8f, 0.5f);
        glVertex3f(2.0f * std::sin(x), 2.0f * std::cos(x), -2.5f);
    }
    // Repeats the first ring vertex (x = 0 gives 0, 2), closing the cone whatever rounding the
    // summed angle has picked up.
    glVertex3f(0.0f, 2.0f, -2.5f);
    glEnd();

    glColor4fv(m_DiffuseColor);
    glTranslatef(0.0f, 0.0f, -0.5f);
    drawSolidSphere(0.5, 8, 3);

    glEnable(GL_LIGHTING);
    glEnable(light);
    // Must follow glEnable(light): for a source without a slot both name GL_LIGHT0, and this order
    // leaves it off.
    glDisable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);

    // GL transforms the position by the current matrix, where the shift by -0.5 still applies, so
    // the light sits at z = -1 in the element's own coordinates. The w of 1 makes it a positional
    // light, which a spot cone needs.
    const GLfloat position[4] = {0.0f, 0.0f, -0.5f, 1.0f};
    const GLfloat direction[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_SPOT_DIRECTION, direction);
    glLightf(light, GL_SPOT_CUTOFF, drawableSpreadAngle(m_SpreadAngle));
    glLightfv(light, GL_DIFFUSE, m_DiffuseColor);
}

} // namespace scene
} // namespace qel
