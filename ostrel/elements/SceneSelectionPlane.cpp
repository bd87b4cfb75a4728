/*
 * Implements a plane whose whole geometry sits in its transform: the translation column is the
 * base point and the turned z axis the normal. The setters write that matrix, copy it to
 * m_FutureTransform and announce TRANSFORM, while getPlane and getFacesAbove derive their values
 * from it on each call, so no cached plane has to be kept in step. The colour feeds the grid
 * drawing and is stored behind the base element's data.
 */
#include "ostrel/elements/SceneSelectionPlane.h"

#include "kernel/math/Flush.h"
#include "kernel/math/Quaternion.h"
#include "ostrel/elements/MeshFaceSearch.h"
#include "ostrel/render/PlaneGrid.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace qel {
namespace scene {

using qel::math::flushed;

const QString SceneSelectionPlane::TypeName = QStringLiteral("SceneSelectionPlane");

namespace {
// Must stay below TypeName: objects in one source file are initialised in order of definition, and
// the registration reads the finished string.
const SceneElementFactory::Register registration(SceneSelectionPlane::TypeName, &SceneSelectionPlane::createElement);
}

SceneSelectionPlane::SceneSelectionPlane(const QString &name) : SceneElement(name), m_Color(0, 230, 0, 255)
{
    m_Focusable = true;
    m_Transformable = true;
    m_Reparentable = true;
    m_Serializable = true;
    m_HasScalingFactor = true;
    m_Internal = false;
    m_HasBoundingBox = false;
    m_Intersectable = false;
    m_ViewOrientationEnabled = false;
}

SceneSelectionPlane::~SceneSelectionPlane() = default;

SceneElement *SceneSelectionPlane::createElement()
{
    return new SceneSelectionPlane(QString());
}

SceneElement::Vector4 SceneSelectionPlane::getPlaneBase() const
{
    return m_Transform.getColumn(3);
}

void SceneSelectionPlane::setPlaneBase(const Vector4 &base)
{
    m_Transform.setColumn(3, base);
    m_FutureTransform = m_Transform;
    setChanged(TRANSFORM);
}

SceneElement::Vector4 SceneSelectionPlane::getPlaneNormal() const
{
    // The fourth component 0 makes this a direction, so the translation drops out.
    Vector4 normal = m_Transform * Vector4(0.0, 0.0, 1.0, 0.0);
    for (int i = 0; i < 4; ++i)
        normal[i] = flushed(normal[i]);
    normal.normalize();
    return normal;
}

// Builds the turn anew from the normal: the axis lies in the x-y plane at right angles to both z
// and the normal, the angle is acos of the normal's z. Only the translation column is taken from
// the old matrix; an earlier spin about the normal is not kept.
void SceneSelectionPlane::setPlaneNormal(const Vector4 &normal)
{
    Vector4 n = normal;
    n[3] = 0.0;
    n.normalize();
    qel::math::Vector<double, 3> axis(n[1], -n[0], 0.0);
    const double angle = double(std::acos(float(flushed(n[2]))));
    const double length = axis.length();
    Matrix rotation;
    // The axis length is the sine of the angle, so it is 0 for a normal along z and could not be
    // divided by. For the normal (1, 0, 0) the axis is (0, -1, 0), the angle 90 degrees and s
    // about 0.707.
    if (length != 0.0) {
        axis = axis / length;
        const double s = std::sin(angle / 2.0);
        rotation = qel::math::Quaternion<double>(axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2.0)).toMatrix();
    } else if (n[2] < 0.0) {
        // Straight down: any half turn about an axis in the plane will do; x keeps the
        // grid's x direction.
        rotation = Matrix::identity();
        rotation(1, 1) = -1.0;
        rotation(2, 2) = -1.0;
    } else {
        rotation = Matrix::identity();
    }
    rotation.setColumn(3, m_Transform.getColumn(3));
    m_Transform = rotation;
    m_FutureTransform = m_Transform;
    setChanged(TRANSFORM);
}

qel::math::Plane<double> SceneSelectionPlane::getPlane() const
{
    const Vector4 normal = getPlaneNormal();
    double distance = 0.0;
    const Vector4 base = getPlaneBase();
    for (int i = 0; i < 4; ++i)
        distance += base[i] * normal[i];
    // Base (2, 3, 5, 1) with normal (0, 0, 1, 0) gives 5; the normal's fourth component is 0, so
    // the base's 1 adds nothing.
    distance = double(float(flushed(distance)));
    return qel::math::Plane<double>(distance, normal);
}

void SceneSelectionPlane::setColor(const QColor &color)
{
    if (!color.isValid() || color == m_Color)
        return;
    m_Color = color;
    setChanged(PROPERTY);
}

FaceMap SceneSelectionPlane::getFacesAbove() const
{
    const Handle parent = getParentSceneElement();
    if (!parent)
        return FaceMap();
    const Vector4 base = getPlaneBase();
    const Vector4 normal = getPlaneNormal();
    return collectFaces(parent->findAllChildsOfType(QStringLiteral("SceneVCGModel"), true),
                        [&base, &normal](const Vector4 &world) {
                            Vector4 d = world - base;
                            double s = 0.0;
                            for (int i = 0; i < 4; ++i)
                                s += d[i] * normal[i];
                            // With base z = 5 and normal +z, a corner at z = 7 gives 2 and counts,
                            // one at z = 4 gives -1 and does not. Flushing turns a tiny negative
                            // height into 0, so such a corner counts as on the plane.
                            return float(flushed(s)) >= 0.0f;
                        });
}

void SceneSelectionPlane::drawGL()
{
    if (!isVisible())
        return;
    const QColor light = m_Color.lighter(120);
    const float grid[3] = {float(m_Color.redF()), float(m_Color.greenF()), float(m_Color.blueF())};
    const float normal[3] = {float(light.redF()), float(light.greenF()), float(light.blueF())};
    glDrawPlaneGrid(grid, normal);
}

void SceneSelectionPlane::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    writer->writeStartElement(QStringLiteral("planeColor"));
    writer->writeAttribute(QStringLiteral("r"), QString::number(m_Color.red()));
    writer->writeAttribute(QStringLiteral("g"), QString::number(m_Color.green()));
    writer->writeAttribute(QStringLiteral("b"), QString::number(m_Color.blue()));
    writer->writeEndElement();
}

void SceneSelectionPlane::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    // The base class has to leave the reader on planeColor; at another element the colour stays as
    // it was.
    if (reader->name() != QLatin1String("planeColor"))
        return;
    const QXmlStreamAttributes attributes = reader->attributes();
    // Values out of 0..255 would make an invalid colour; keep them in range.
    auto channel = [&attributes](const char *name) {
        // A missing or unreadable attribute converts to 0; 300 becomes 255.
        return qBound(0, attributes.value(QLatin1String(name)).toInt(), 255);
    };
    m_Color = QColor(channel("r"), channel("g"), channel("b"), 255);
}

} // namespace scene
} // namespace qel
