// The fitting plane's entry in the project's scene tree.
#include "fennick/scene/SceneFittingPlane.h"

#include "kernel/util/io/XmlExactText.h"
#include "fennick/scene/ReferenceBinding.h"
#include "fennick/scene/XmlNumbers.h"

#include "ostrel/scene/Scene.h"

#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace scene {
namespace fittingtools {

namespace {

// Passed to finiteDouble so that a refusal names this kind of element.
const char *const Kind = "SceneFittingPlane";

// Exact text matters here: the normal is not saved but rebuilt from the saved axis and angle, so
// rounding them would tilt it.
QString number(double value)
{
    // The shortest text that reads back as the same double.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString flag(bool value)
{
    return QString::number(value ? 1 : 0, 10);
}

// Only red, green and blue are stored; readColour sets the alpha to 255, so a translucent colour
// comes back opaque.
void writeColour(QXmlStreamWriter *writer, const QString &tag, const QColor &colour)
{
    writer->writeEmptyElement(tag);
    writer->writeAttribute(QStringLiteral("r"), QString::number(colour.red(), 10));
    writer->writeAttribute(QStringLiteral("g"), QString::number(colour.green(), 10));
    writer->writeAttribute(QStringLiteral("b"), QString::number(colour.blue(), 10));
}

// A missing part reads as 0, so a colour tag without attributes gives black. The clamping in
// colourPart keeps the result a valid colour.
QColor readColour(const QXmlStreamAttributes &a)
{
    return QColor(colourPart(a, "r"), colourPart(a, "g"), colourPart(a, "b"), 255);
}

// A missing or unreadable attribute counts as false, whatever the member's default. A visibleParts
// tag without "area" therefore hides the area, while a project without the whole tag keeps the
// default, visible.
bool readFlag(const QXmlStreamAttributes &a, const char *name)
{
    return a.value(QLatin1String(name)).toInt(nullptr, 10) != 0;
}

} // namespace

// Tag and attribute names must match those in loadFrom. Attributes belong to the element opened
// last, so each group has to follow its own writeEmptyElement directly.
void SceneFittingPlane::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    writeColour(writer, QStringLiteral("areaColor"), m_AreaColor);
    writeColour(writer, QStringLiteral("planeColor"), m_PlaneColor);

    writer->writeEmptyElement(QStringLiteral("visibleParts"));
    writer->writeAttribute(QStringLiteral("plane"), flag(m_PlaneVisible));
    writer->writeAttribute(QStringLiteral("area"), flag(m_AreaVisible));
    writer->writeEmptyElement(QStringLiteral("inverted"));
    writer->writeAttribute(QStringLiteral("bool"), flag(m_Inverted));
    writer->writeEmptyElement(QStringLiteral("rightaligned"));
    writer->writeAttribute(QStringLiteral("bool"), flag(m_RightAligned));

    writer->writeEmptyElement(QStringLiteral("planeBase"));
    writer->writeAttribute(QStringLiteral("x"), number(m_PlaneBase[0]));
    writer->writeAttribute(QStringLiteral("y"), number(m_PlaneBase[1]));
    writer->writeAttribute(QStringLiteral("z"), number(m_PlaneBase[2]));

    // The extents travel with the centre, so loading restores the rectangle without calling
    // computeRectangle.
    writer->writeEmptyElement(QStringLiteral("planeCenter"));
    writer->writeAttribute(QStringLiteral("x"), number(m_PlaneCenter[0]));
    writer->writeAttribute(QStringLiteral("y"), number(m_PlaneCenter[1]));
    writer->writeAttribute(QStringLiteral("z"), number(m_PlaneCenter[2]));
    writer->writeAttribute(QStringLiteral("xmax"), number(m_XMax));
    writer->writeAttribute(QStringLiteral("ymax"), number(m_YMax));
    writer->writeAttribute(QStringLiteral("xmin"), number(m_XMin));
    writer->writeAttribute(QStringLiteral("ymin"), number(m_YMin));

    // Written ahead of the reference, since initFunction needs the axis and angle to rebuild the
    // normal once the model is bound.
    writer->writeEmptyElement(QStringLiteral("planeOrientation"));
    writer->writeAttribute(QStringLiteral("x"), number(m_PlaneOrientation[0]));
    writer->writeAttribute(QStringLiteral("y"), number(m_PlaneOrientation[1]));
    writer->writeAttribute(QStringLiteral("z"), number(m_PlaneOrientation[2]));
    writer->writeAttribute(QStringLiteral("degree"), number(m_Degree));

    // A loaded plane whose model has not appeared keeps the name it waits for.
    writer->writeEmptyElement(QStringLiteral("reference"));
    qel::io::writeExactAttribute(*writer, QStringLiteral("elementName"), mp_Reference ? mp_Reference->getName() : m_ReferenceName);

    writer->writeStartElement(QStringLiteral("triangles"));
    for (const Triangle3d &triangle : m_Triangles) {
        // Cancelling stops between two triangles. The closing tag below is still written, so the
        // XML stays well formed.
        if (cancel)
            break;
        writer->writeEmptyElement(QStringLiteral("triangle"));
        for (int corner = 0; corner < 3; ++corner) {
            const Point3d &p = triangle[std::size_t(corner)];
            // Corner and axis make up the name: the second corner has x1, y1 and z1, as in the
            // table in readTriangles.
            writer->writeAttribute(QStringLiteral("x%1").arg(corner), number(p.x()));
            writer->writeAttribute(QStringLiteral("y%1").arg(corner), number(p.y()));
            writer->writeAttribute(QStringLiteral("z%1").arg(corner), number(p.z()));
        }
    }
    writer->writeEndElement();
}

// Handles one start tag per call, with the reader standing on it; tags not listed here change
// nothing in this class. Values build up in the members over many calls.
void SceneFittingPlane::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    // The name is a view into the reader and holds only until the reader moves on. readTriangles
    // does move it, but no comparison follows in that branch.
    const QStringRef tag = reader->name();
    const QXmlStreamAttributes a = reader->attributes();
    if (tag == QLatin1String("areaColor")) {
        m_AreaColor = readColour(a);
    } else if (tag == QLatin1String("planeColor")) {
        m_PlaneColor = readColour(a);
    } else if (tag == QLatin1String("visibleParts")) {
        m_PlaneVisible = readFlag(a, "plane");
        m_AreaVisible = readFlag(a, "area");
    } else if (tag == QLatin1String("inverted")) {
        m_Inverted = readFlag(a, "bool");
    } else if (tag == QLatin1String("rightaligned")) {
        m_RightAligned = readFlag(a, "bool");
    } else if (tag == QLatin1String("planeBase")) {
        // All three are read before the member is assigned, so a refused number leaves the earlier
        // base whole.
        const double x = finiteDouble(*reader, a, "x", Kind);
        const double y = finiteDouble(*reader, a, "y", Kind);
        const double z = finiteDouble(*reader, a, "z", Kind);
        m_PlaneBase = Vector4(x, y, z, 1.0);
    } else if (tag == QLatin1String("planeCenter")) {
        // Read in full first, for the same reason. The order of the names fixes the indices below:
        // 0 to 2 are the centre, then both maxima, then both minima.
        double values[7];
        const char *const names[7] = {"x", "y", "z", "xmax", "ymax", "xmin", "ymin"};
        for (int i = 0; i < 7; ++i)
            values[i] = finiteDouble(*reader, a, names[i], Kind);
        for (int i = 0; i < 3; ++i)
            m_PlaneCenter[i] = values[i];
        m_XMax = values[3];
        m_YMax = values[4];
        m_XMin = values[5];
        m_YMin = values[6];
    } else if (tag == QLatin1String("planeOrientation")) {
        const double x = finiteDouble(*reader, a, "x", Kind);
        const double y = finiteDouble(*reader, a, "y", Kind);
        const double z = finiteDouble(*reader, a, "z", Kind);
        const double degree = finiteDouble(*reader, a, "degree", Kind);
        m_PlaneOrientation = Vector4(x, y, z, 0.0);
        m_Degree = degree;
    } else if (tag == QLatin1String("triangles")) {
        // Consumes everything up to the closing tag, so the caller's loop does not meet the single
        // triangle tags.
        readTriangles(reader);
    } else if (tag == QLatin1String("reference")) {
        // Cleared again once the model is bound; kept for saving while it is awaited.
        m_ReferenceName = qel::io::readExactAttribute(reader->attributes(), QStringLiteral("elementName"));
        // The name must be stored before this call, because initFunction clears it on binding;
        // stored afterwards, it would linger on a bound plane.
        bindReferenceByName(reader, scene, mp_Self);
    }
}

// Expects the reader on the opening triangles tag and leaves it on the closing one. If the input
// ends or breaks first, the loop stops too, and the triangles read so far are kept.
void SceneFittingPlane::readTriangles(QXmlStreamReader *reader)
{
    // Read into a queue of its own: a refused block leaves the plane's triangles as they were.
    TriangleQueue read;
    static const char *const names[9] = {"x0", "y0", "z0", "x1", "y1", "z1", "x2", "y2", "z2"};
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement() && reader->name() == QLatin1String("triangles"))
            break;
        if (!reader->isStartElement() || reader->name() != QLatin1String("triangle"))
            continue;
        const QXmlStreamAttributes a = reader->attributes();
        Triangle3d triangle;
        // Nine numbers fill three corners: i = 5 is "z1", which goes to corner 5 / 3 = 1,
        // coordinate 5 % 3 = 2.
        for (int i = 0; i < 9; ++i)
            triangle[std::size_t(i / 3)][std::size_t(i % 3)] = finiteDouble(*reader, a, names[i], Kind);
        read.push_back(triangle);
    }
    // Appends, so a second block adds to the first. The extents are not measured again; they come
    // from planeCenter.
    m_Triangles.insert(m_Triangles.end(), read.begin(), read.end());
}

} // namespace fittingtools
} // namespace scene
} // namespace qel
