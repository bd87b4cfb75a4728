/*
 * Holds the joint limits for the triangles below it and passes changes on: a new limit makes each
 * child triangle test itself again, then reports one property change, while display settings only
 * report the change. Saving and loading handle just this element's own tags and do not call the
 * base class. Values are checked before they are stored, so a refused tag leaves the former
 * settings. Drawing puts one wire sphere around each joint point of the first triangle.
 */
#include "menrith/elements/SceneTrianglePath.h"

#include "kernel/util/Exception.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/gui/ElementPanels.h"
#include "ostrel/render/WireSphere.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <GL/gl.h>
#include <cmath>

namespace qel {
namespace scene {
namespace trajectory {

const QString SceneTrianglePath::TypeName = QStringLiteral("SceneTrianglePath");

namespace {
// Must stay below TypeName: statics of one source file are constructed in order, and this one
// reads it.
const SceneElementFactory::Register registration(SceneTrianglePath::TypeName, &SceneTrianglePath::createElement);

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

[[noreturn]] void refuse(const QString &what, const QXmlStreamReader *reader)
{
    QEL_THROW(QStringLiteral("Triangle path: %1 (line %2)").arg(what).arg(reader->lineNumber()));
}

// Any integer other than 0 counts as set, so "2" reads as true, while "true" or an empty element
// is refused. Reading the text moves the reader on to the closing tag.
bool readFlag(QXmlStreamReader *reader, const QString &tag)
{
    bool ok = false;
    const int value = reader->readElementText().trimmed().toInt(&ok, 10);
    if (!ok)
        refuse(QStringLiteral("\"%1\" is not an integer").arg(tag), reader);
    return value != 0;
}

// Zero passes, since it is the value that switches a limit off; "-1", "inf" and a missing
// attribute are refused.
double readLimit(QXmlStreamReader *reader, const QXmlStreamAttributes &a, const char *name)
{
    bool ok = false;
    const double value = a.value(QLatin1String(name)).toDouble(&ok);
    // A NaN limit would compare false everywhere and switch the test off unseen.
    if (!ok || !std::isfinite(value) || value < 0.0)
        refuse(QStringLiteral("\"%1\" is not a finite non-negative number").arg(QLatin1String(name)), reader);
    return value;
}

int readChannel(QXmlStreamReader *reader, const QXmlStreamAttributes &a, const char *name)
{
    bool ok = false;
    const int value = a.value(QLatin1String(name)).toInt(&ok);
    // Checked here so that the QColor built from the channels is valid; 256 or an absent attribute
    // is refused.
    if (!ok || value < 0 || value > 255)
        refuse(QStringLiteral("colour \"%1\" is not in 0..255").arg(QLatin1String(name)), reader);
    return value;
}

} // namespace

SceneTrianglePath::SceneTrianglePath(const QString &name) : SceneElement(name)
{
    m_Serializable = true;
    m_Transformable = false;
    m_Reparentable = false;
    m_HasScalingFactor = true;
    m_IsAParentNode = true;
    m_HasCustomGUI = true;
}

QWidget *SceneTrianglePath::createCustomGUI()
{
    return qel::gui::trajectory::createTrianglePathPanel(this);
}

QString SceneTrianglePath::getCustomTitle()
{
    return QObject::tr("Trajectory Constraints");
}

SceneTrianglePath::~SceneTrianglePath() = default;

SceneElement *SceneTrianglePath::createElement()
{
    return new SceneTrianglePath();
}

void SceneTrianglePath::setRadiusOne(double value)
{
    // An unchanged value ends here, which spares the test of all triangles and a needless change
    // report. The other setters do the same.
    if (value == m_RadiusOne)
        return;
    m_RadiusOne = value;
    updateTriangles();
}

void SceneTrianglePath::setRadiusTwo(double value)
{
    if (value == m_RadiusTwo)
        return;
    m_RadiusTwo = value;
    updateTriangles();
}

void SceneTrianglePath::setApexFrom(double value)
{
    if (value == m_ApexFrom)
        return;
    m_ApexFrom = value;
    updateTriangles();
}

void SceneTrianglePath::setApexTo(double value)
{
    if (value == m_ApexTo)
        return;
    m_ApexTo = value;
    updateTriangles();
}

void SceneTrianglePath::setRadiusVisible(bool visible)
{
    if (visible == m_RadiusVisible)
        return;
    m_RadiusVisible = visible;
    // Visibility and colour play no part in the joint test, so the triangles are not checked
    // again.
    setChanged(PROPERTY);
}

void SceneTrianglePath::setRadiusColor(const QColor &color)
{
    if (color == m_RadiusColor)
        return;
    m_RadiusColor = color;
    setChanged(PROPERTY);
}

// The first triangle returns from its check at once, being the reference; children of other types
// are skipped. The change is reported after the loop, when the triangles' flags already match the
// new limits.
void SceneTrianglePath::updateTriangles()
{
    for (const Handle &child : m_Childs)
        if (auto *triangle = dynamic_cast<SceneTriangle *>(child.get()))
            triangle->checkConstraints();
    setChanged(PROPERTY);
}

void SceneTrianglePath::setVisible(bool visible)
{
    SceneElement::setVisible(visible);
    // Overwrites the visibility of each child, including one that was hidden on its own.
    for (const Handle &child : m_Childs)
        child->setVisible(visible);
}

void SceneTrianglePath::addChild(SceneElement *child, bool setParent)
{
    SceneElement::addChild(child, setParent);
}

// Limits keep six significant digits, so 12.3456789 is stored as 12.3457. Both flags are written
// as 1 or 0, the form readFlag expects.
void SceneTrianglePath::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *, const bool &)
{
    writer->writeTextElement(QStringLiteral("visible"), m_Visible ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeEmptyElement(QStringLiteral("scenetrianglepath"));
    writer->writeAttribute(QStringLiteral("radiusone"), number(m_RadiusOne));
    writer->writeAttribute(QStringLiteral("radiustwo"), number(m_RadiusTwo));
    writer->writeAttribute(QStringLiteral("apexfrom"), number(m_ApexFrom));
    writer->writeAttribute(QStringLiteral("apexto"), number(m_ApexTo));
    writer->writeTextElement(QStringLiteral("radiusVisible"), m_RadiusVisible ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeEmptyElement(QStringLiteral("radiusColor"));
    writer->writeAttribute(QStringLiteral("r"), QString::number(m_RadiusColor.red()));
    writer->writeAttribute(QStringLiteral("g"), QString::number(m_RadiusColor.green()));
    writer->writeAttribute(QStringLiteral("b"), QString::number(m_RadiusColor.blue()));
}

void SceneTrianglePath::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *, Scene *, bool &)
{
    const auto tag = reader->name();
    if (tag == QLatin1String("visible")) {
        // Stored directly: the triangles keep their own visibility.
        m_Visible = readFlag(reader, QStringLiteral("visible"));
    } else if (tag == QLatin1String("scenetrianglepath")) {
        const QXmlStreamAttributes a = reader->attributes();
        // All four limits are read before the first is assigned, so a bad "apexto" cannot leave
        // new radii beside old angles. Triangles are not tested here; they do that in their own
        // initializeGL.
        const double one = readLimit(reader, a, "radiusone");
        const double two = readLimit(reader, a, "radiustwo");
        const double from = readLimit(reader, a, "apexfrom");
        const double to = readLimit(reader, a, "apexto");
        m_RadiusOne = one;
        m_RadiusTwo = two;
        m_ApexFrom = from;
        m_ApexTo = to;
    } else if (tag == QLatin1String("radiusVisible")) {
        m_RadiusVisible = readFlag(reader, QStringLiteral("radiusVisible"));
    } else if (tag == QLatin1String("radiusColor")) {
        const QXmlStreamAttributes a = reader->attributes();
        // As with the limits, a bad channel throws before the colour is replaced.
        const int r = readChannel(reader, a, "r");
        const int g = readChannel(reader, a, "g");
        const int b = readChannel(reader, a, "b");
        m_RadiusColor = QColor(r, g, b, 255);
    }
    // Done for each tag, known or not: the path has no placement of its own, and the triangles
    // compute their scene points without it.
    m_Transform.setIdentity();
    m_FutureTransform.setIdentity();
    m_Origin.setIdentity();
}

void SceneTrianglePath::drawGL()
{
    if (!m_RadiusVisible)
        return;
    // The type name matched, which is what allows the static_cast below. Without a triangle there
    // is no reference to draw around.
    const SceneElement *first = findFirstChildOfType(SceneTriangle::TypeName, false);
    if (!first)
        return;
    const auto points = static_cast<const SceneTriangle *>(first)->getTransformedPoints();
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(float(m_RadiusColor.redF()), float(m_RadiusColor.greenF()), float(m_RadiusColor.blueF()));
    const double radii[2] = {m_RadiusOne, m_RadiusTwo};
    // Columns 0 and 1 are the ends of the joint axis; the apex in column 2 gets no sphere.
    for (int i = 0; i < 2; ++i) {
        // Saving the matrix for each sphere keeps the first translation from adding to the second.
        glPushMatrix();
        glTranslatef(float(points(0, i)), float(points(1, i)), float(points(2, i)));
        // Radii are kept in measured units and scaled for drawing: a radius of 5 with a scaling
        // factor of 0.1 is drawn as 0.5.
        qel::scene::drawWireSphere(radii[i] * m_ScalingFactor, 36, 12);
        glPopMatrix();
    }
}

} // namespace trajectory
} // namespace scene
} // namespace qel
