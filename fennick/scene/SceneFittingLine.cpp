/*
 * Keeps a polyline in the coordinates of a model, draws it under that model's transform and stores
 * it in a project. A loaded line starts empty from createElement and is filled by loadFrom, which
 * handles the one XML entry the reader stands on per call. Its model may turn up later than the
 * line itself: until initFunction supplies it, the line draws nothing and keeps the awaited name,
 * which saveTo writes back. The length is a value given or loaded, not recomputed from the points.
 */
#include "fennick/scene/SceneFittingLine.h"

#include "kernel/util/io/XmlExactText.h"
#include "fennick/gui/SceneFittingLineGUI.h"
#include "fennick/scene/ReferenceBinding.h"
#include "fennick/scene/XmlNumbers.h"

#include "kernel/util/WorkerDelegate.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QDockWidget>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <GL/gl.h>

namespace qel {
namespace scene {
namespace fittingtools {

const QString SceneFittingLine::TypeName = QStringLiteral("SceneFittingLine");

namespace {
// The factory receives createElement under the type name, which must already be initialised; keep
// this below the definition of TypeName.
const SceneElementFactory::Register registration(SceneFittingLine::TypeName, &SceneFittingLine::createElement);
const char *const Kind = "SceneFittingLine";

QString number(double value)
{
    // Six significant digits are written, so 123.456789 is stored as 123.457.
    return QString::number(value, 'g', 6);
}
} // namespace

// A null points pointer gives an empty line; otherwise the queue is copied. mp_Self holds this
// object's address and is the only lasting owner of it, so weak references taken for a deferred
// binding expire when the line is destroyed.
SceneFittingLine::SceneFittingLine(SceneElement *reference, const PointQueue *points, double length, QString name)
    : SceneElement(name),
      mp_Reference(reference),
      m_LineColor(255, 153, 0, 255),
      m_Length(length),
      mp_Self(std::make_shared<SceneFittingLine *>(this))
{
    m_Focusable = true;
    m_Internal = false;
    m_Transformable = false;
    m_Reparentable = false;
    m_Serializable = true;
    m_HasBoundingBox = false;
    m_HasScalingFactor = false;
    m_Intersectable = false;
    m_ViewOrientationEnabled = false;
    m_HasCustomGUI = true;
    if (points)
        m_Points = *points;
}

SceneFittingLine::~SceneFittingLine()
{
    m_Points.clear();
    mp_Reference.release();
}

SceneElement *SceneFittingLine::createElement()
{
    return new SceneFittingLine(nullptr, nullptr, 0.0, QString());
}

void SceneFittingLine::setLineColor(const QColor &color)
{
    if (!color.isValid())
        return;
    m_LineColor = color;
    setChanged(PROPERTY);
}

void SceneFittingLine::setLineWidth(double width)
{
    m_LineWidth = width;
    setChanged(PROPERTY);
}

// Called at once or later by bindReferenceByName. Clearing the name marks the wait as over; from
// then on saveTo asks the model itself, so a renamed model is saved under its current name.
void SceneFittingLine::initFunction(SceneElement *element)
{
    mp_Reference = Handle(element);
    m_ReferenceName.clear();
}

QString SceneFittingLine::getCustomTitle()
{
    return tr("%1 [Fitting Line]").arg(getName(), 0, QLatin1Char(' '));
}

QWidget *SceneFittingLine::createCustomGUI()
{
    QWidget *dock = nullptr;
    // The panel must be made on the application thread. Capturing the local by reference works
    // because invokeSync returns only after the lambda has run. The panel's constructor puts it
    // into its dock, so the parent widget returned here is that dock.
    qel::util::WorkerDelegate::invokeSync(
        [this, &dock] { dock = (new qel::gui::fittingtools::SceneFittingLineGUI(this))->parentWidget(); });
    return dock;
}

void SceneFittingLine::drawGL()
{
    if (!isVisible() || !mp_Reference)
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    // The points are in model coordinates, so the line follows the model when it is moved, turned
    // or scaled.
    glMultMatrixd(mp_Reference->getCompleteTransformMatrix().data());
    glPushMatrix();
    // The width belongs to the attributes pushed above, so the pop at the end restores it for
    // whatever is drawn next.
    glLineWidth(float(m_LineWidth));
    glBegin(GL_LINE_STRIP);
    glColor3f(float(m_LineColor.redF()), float(m_LineColor.greenF()), float(m_LineColor.blueF()));
    for (const Point3d &p : m_Points)
        glVertex3d(p.x(), p.y(), p.z());
    glEnd();
    glPopMatrix();
    glPopMatrix();
    glPopAttrib();
}

void SceneFittingLine::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    writer->writeEmptyElement(QStringLiteral("line"));
    // Only red, green and blue are written; loadFrom sets alpha to 255, so a translucent colour
    // comes back opaque.
    writer->writeAttribute(QStringLiteral("r"), QString::number(m_LineColor.red(), 10));
    writer->writeAttribute(QStringLiteral("g"), QString::number(m_LineColor.green(), 10));
    writer->writeAttribute(QStringLiteral("b"), QString::number(m_LineColor.blue(), 10));
    writer->writeAttribute(QStringLiteral("length"), number(m_Length));
    writer->writeAttribute(QStringLiteral("width"), number(m_LineWidth));
    // A loaded line whose model has not appeared keeps the name it waits for.
    writer->writeEmptyElement(QStringLiteral("reference"));
    qel::io::writeExactAttribute(*writer, QStringLiteral("elementName"), mp_Reference ? mp_Reference->getName() : m_ReferenceName);
    writer->writeStartElement(QStringLiteral("linesegments"));
    for (const Point3d &p : m_Points) {
        // The flag is a reference and can change while the loop runs. Leaving by break still
        // reaches the closing tag below, so the element is ended properly, though with fewer
        // points.
        if (cancel)
            break;
        writer->writeEmptyElement(QStringLiteral("point"));
        writer->writeAttribute(QStringLiteral("x"), number(p.x()));
        writer->writeAttribute(QStringLiteral("y"), number(p.y()));
        writer->writeAttribute(QStringLiteral("z"), number(p.z()));
    }
    writer->writeEndElement();
}

void SceneFittingLine::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    // The name refers to the reader's own data and readPoints moves the reader on, so it must not
    // be compared again after that call.
    const QStringRef tag = reader->name();
    if (tag == QLatin1String("line")) {
        const QXmlStreamAttributes a = reader->attributes();
        const float length = finiteFloat(*reader, a, "length", Kind);
        const float width = finiteFloat(*reader, a, "width", Kind);
        m_Length = double(length);
        m_LineWidth = double(width);
        m_LineColor = QColor(colourPart(a, "r"), colourPart(a, "g"), colourPart(a, "b"), 255);
    } else if (tag == QLatin1String("linesegments")) {
        readPoints(reader);
    } else if (tag == QLatin1String("reference")) {
        // Cleared again once the model is bound; kept for saving while it is awaited.
        m_ReferenceName = qel::io::readExactAttribute(reader->attributes(), QStringLiteral("elementName"));
        // This has to follow the assignment above: if the model is already in the scene,
        // initFunction runs inside this call and clears the name, and assigning afterwards would
        // leave a stale one. With a null scene nothing is bound and the name stays.
        bindReferenceByName(reader, scene, mp_Self);
    }
}

// Expects the reader on the opening "linesegments" tag and leaves it on the closing one. Input
// that breaks off or is malformed also ends the loop, because atEnd is then true.
void SceneFittingLine::readPoints(QXmlStreamReader *reader)
{
    PointQueue read;
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement() && reader->name() == QLatin1String("linesegments"))
            break;
        // Text, closing tags and unknown elements are passed over.
        if (!reader->isStartElement() || reader->name() != QLatin1String("point"))
            continue;
        const QXmlStreamAttributes a = reader->attributes();
        const float x = finiteFloat(*reader, a, "x", Kind);
        const float y = finiteFloat(*reader, a, "y", Kind);
        const float z = finiteFloat(*reader, a, "z", Kind);
        read.push_back(Point3d(double(x), double(y), double(z)));
    }
    // Points are appended, not replaced, so a second "linesegments" entry extends the line.
    // Collecting them in a local queue first means that an exception during reading would leave
    // the existing points untouched.
    m_Points.insert(m_Points.end(), read.begin(), read.end());
}

} // namespace fittingtools
} // namespace scene
} // namespace qel
