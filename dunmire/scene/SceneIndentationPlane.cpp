/*
 * Draws a coloured plane grid as a scene element and turns the element's transform into a plane
 * equation. No plane is stored: getPlane() derives normal and distance from m_Transform at each
 * call, so moving the element moves the plane. The colour is the one field of its own; drawGL()
 * reads it, and saveTo() and loadFrom() must agree on its element and attribute names.
 */
#include "dunmire/scene/SceneIndentationPlane.h"

#include "kernel/math/Flush.h"
#include "ostrel/render/PlaneGrid.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace scene {
namespace indentation {

const QString SceneIndentationPlane::TypeName = QStringLiteral("SceneIndentationPlane");

namespace {
// Must stay below TypeName: statics of one source file are initialised in the order of their
// definitions, and this one reads the name.
const SceneElementFactory::Register registration(SceneIndentationPlane::TypeName, &SceneIndentationPlane::createElement);
}

SceneIndentationPlane::SceneIndentationPlane(const QString &name) : SceneElement(name), m_PlaneColor(0, 230, 230, 255)
{
    m_Focusable = true;
    m_Transformable = true;
    m_Reparentable = false;
    m_Serializable = true;
    m_HasScalingFactor = true;
    m_HasBoundingBox = false;
    m_Intersectable = false;
    m_ViewOrientationEnabled = false;
}

SceneIndentationPlane::~SceneIndentationPlane() = default;

SceneElement *SceneIndentationPlane::createElement()
{
    return new SceneIndentationPlane(QString());
}

qel::math::Plane<double> SceneIndentationPlane::getPlane() const
{
    // The axis is made unit before the dot product so that scaling does not stretch the distance.
    // With z column (0, 0, 2, 0) and translation (5, 0, 3, 1) the normal is (0, 0, 1, 0) and the
    // distance 3, not 6.
    Vector4 normal = m_Transform.getColumn(2);
    normal.normalize();
    const double distance = qel::math::flushed(normal.dot(m_Transform.getColumn(3)));
    return qel::math::Plane<double>(distance, normal);
}

void SceneIndentationPlane::setPlaneColor(const QColor &color)
{
    if (!color.isValid() || color == m_PlaneColor)
        return;
    m_PlaneColor = color;
    setChanged(PROPERTY);
}

void SceneIndentationPlane::drawGL()
{
    if (!isVisible())
        return;
    const QColor light = m_PlaneColor.lighter(120);
    const float grid[3] = {float(m_PlaneColor.redF()), float(m_PlaneColor.greenF()), float(m_PlaneColor.blueF())};
    const float normal[3] = {float(light.redF()), float(light.greenF()), float(light.blueF())};
    glDrawPlaneGrid(grid, normal);
}

void SceneIndentationPlane::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    // Follows the base data because loadFrom() looks for it where the base class stops reading.
    writer->writeEmptyElement(QStringLiteral("planeColor"));
    writer->writeAttribute(QStringLiteral("r"), QString::number(m_PlaneColor.red()));
    writer->writeAttribute(QStringLiteral("g"), QString::number(m_PlaneColor.green()));
    writer->writeAttribute(QStringLiteral("b"), QString::number(m_PlaneColor.blue()));
}

void SceneIndentationPlane::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    if (reader->name() != QLatin1String("planeColor"))
        return;
    const QXmlStreamAttributes attributes = reader->attributes();
    // Parts outside 0..255 would make an invalid colour: a damaged entry still gives one.
    auto part = [&attributes](const char *name) { return qBound(0, attributes.value(QLatin1String(name)).toInt(), 255); };
    // A missing or unreadable attribute reads as 0: r="300", no g and b="12" give 255, 0, 12.
    m_PlaneColor = QColor(part("r"), part("g"), part("b"), 255);
}

} // namespace indentation
} // namespace scene
} // namespace qel
