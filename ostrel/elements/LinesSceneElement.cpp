/*
 * Draws a line strip through a list of points and keeps its length in step with them. One
 * PointObserver is attached to each point; when a point reports a change, updateData() sums the
 * segments again and fires a data event that listeners can follow. Whatever replaces or extends
 * the list detaches the observer first, attaches it again afterwards and then recomputes. Position
 * comes from the points alone, so transforms set on the line have no effect.
 */
#include "ostrel/elements/LinesSceneElement.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/math/Flush.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/panels/LinesSceneElementGUI.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <GL/gl.h>

#include <cmath>

namespace qel {
namespace scene {

const QString LinesSceneElement::TypeName = QStringLiteral("Lines");

namespace {
const SceneElementFactory::Register registration(LinesSceneElement::TypeName, &LinesSceneElement::createElement);
}

void LinesSceneElement::PointObserver::update(qel::util::VyrObservedClass *, void *data)
{
    // Null comes from a point whose element died: the line keeps the last position.
    if (data)
        mp_Line->updateData();
}

LinesSceneElement::LinesSceneElement()
    : SceneElement(QStringLiteral("Lines")), m_Color(0, 0, 204, 255), mp_PointObserver(new PointObserver(this))
{
    m_Focusable = false;
    m_HasBoundingBox = false;
    m_HasScalingFactor = true;
    m_Serializable = true;
}

// The order matters: detaching needs both the observer and the list, and a point that kept the
// observer would later call a deleted object.
LinesSceneElement::~LinesSceneElement()
{
    detachFromPoints();
    delete mp_PointObserver;
    m_Points.clear();
}

SceneElement *LinesSceneElement::createElement()
{
    return new LinesSceneElement();
}

void LinesSceneElement::detachFromPoints()
{
    for (const PointHandle &point : m_Points)
        if (point)
            point->detachObserver(mp_PointObserver);
}

void LinesSceneElement::attachToPoints()
{
    for (const PointHandle &point : m_Points)
        if (point)
            point->attachObserver(mp_PointObserver);
}

// Detaching comes before the assignment because points dropped from the list could no longer be
// reached afterwards. The list may be the line's own, as handed out by getPoints(); then it is
// kept and only the attachments and length are renewed.
void LinesSceneElement::setPoints(const PointList &points)
{
    detachFromPoints();
    if (&points != &m_Points)
        m_Points = points;
    attachToPoints();
    updateData();
}

// An invalid colour is logged and the old one stays. An equal colour ends quietly, so listeners
// hear only of real changes.
void LinesSceneElement::setColor(const QColor &color)
{
    if (!color.isValid()) {
        QEL_LOG(qel::log::Warning, "Scene", "Invalid color");
        return;
    }
    if (color == m_Color)
        return;
    m_Color = color;
    setChanged(PROPERTY);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::LINESSCENEELEMENT_COLORCHANGED, nullptr, this);
}

void LinesSceneElement::setWidth(double width)
{
    if (width == m_Width)
        return;
    m_Width = width;
    setChanged(PROPERTY);
}

// Adds up the distances between neighbours: (0,0,0), (3,4,0) and (3,4,12) give 5 + 12 = 17. With
// fewer than two points the length is 0 and no data event is fired.
void LinesSceneElement::updateData()
{
    m_Length = 0.0;
    if (m_Points.size() < 2) {
        QEL_LOG(qel::log::Warning, "Scene", "Less than two points doesn't build a line! - %d", int(m_Points.size()));
        return;
    }
    // Holds an address, not a copy, so the vector behind getTransformedPoint() has to outlive the
    // next pass of the loop.
    const qel::math::Vector<double, 4> *previous = nullptr;
    for (const PointHandle &point : m_Points) {
        const qel::math::Vector<double, 4> &current = point->getTransformedPoint();
        if (previous) {
            double sum = 0.0;
            // The fourth component is summed too; it adds nothing as long as both points have the
            // same w.
            for (int i = 0; i < 4; ++i) {
                const double difference = qel::math::flushed(current[i] - (*previous)[i]);
                sum += difference * difference;
            }
            m_Length += std::sqrt(qel::math::NumericTraits<double>::Zero + sum);
        }
        previous = &current;
    }
    qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::LINESSCENEELEMENT_DATACHANGED, nullptr, this);
}

void LinesSceneElement::setTransformMatrix(const Matrix &)
{
}

SceneElement &LinesSceneElement::operator+=(const Matrix &)
{
    return *this;
}

void LinesSceneElement::drawGL()
{
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    // GL takes this width in pixels, so the scaling below changes the vertex positions but not the
    // thickness.
    glLineWidth(float(m_Width));
    const float scaling = float(getScalingFactor());
    glScalef(scaling, scaling, scaling);
    glBegin(GL_LINE_STRIP);
    glColor3f(float(m_Color.redF()), float(m_Color.greenF()), float(m_Color.blueF()));
    for (const PointHandle &point : m_Points) {
        const qel::math::Vector<double, 4> &position = point->getTransformedPoint();
        glVertex3d(position[0], position[1], position[2]);
    }
    glEnd();
}

QWidget *LinesSceneElement::createCustomGUI()
{
    // The panel puts itself into its dock, which is the custom GUI. Widgets are made on
    // the application thread.
    QWidget *dock = nullptr;
    // The lambda writes dock by reference, so it has to finish before the return reads it.
    qel::util::WorkerDelegate::invokeSync(
        [this, &dock] { dock = (new qel::gui::LinesSceneElementGUI(this))->parentWidget(); });
    return dock;
}

QString LinesSceneElement::getCustomTitle()
{
    return QCoreApplication::translate("qel::scene::LinesSceneElement", "%1 [Lines]").arg(getName());
}

void LinesSceneElement::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    // name() gives the form #rrggbb, so alpha is not stored.
    writer->writeTextElement(QStringLiteral("color"), m_Color.name());
    writer->writeTextElement(QStringLiteral("width"), QString::number(m_Width, 'g', 6));
    writer->writeStartElement(QStringLiteral("points"));
    for (const PointHandle &point : m_Points)
        SelectedPoint::saveTo(point.get(), writer, cancel);
    writer->writeEndElement();
}

void LinesSceneElement::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    // Compared only before the reader moves on; the loop below asks the reader for its name
    // afresh.
    const auto name = reader->name();
    if (name == QLatin1String("color")) {
        m_Color.setNamedColor(reader->readElementText());
    } else if (name == QLatin1String("width")) {
        m_Width = double(reader->readElementText().toFloat());
    } else if (name == QLatin1String("points")) {
        // Loaded points are appended to those already in the list, and attachToPoints() goes over
        // the whole list; without detaching first, the earlier points would be attached a second
        // time.
        detachFromPoints();
        // Ends at the closing points tag; atEnd() also turns true on malformed XML, so a broken
        // project cannot keep the loop running. Elements that yield no point are skipped.
        while (!reader->atEnd()) {
            reader->readNext();
            if (reader->isEndElement() && reader->name() == QLatin1String("points"))
                break;
            if (reader->isStartElement())
                if (SelectedPoint *point = SelectedPoint::loadFrom(reader, scene))
                    m_Points.push_back(PointHandle(point));
        }
        attachToPoints();
        // Comes last so that the length covers the complete list instead of being recomputed for
        // each point.
        updateData();
    }
}

} // namespace scene
} // namespace qel
