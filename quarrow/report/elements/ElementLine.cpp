/*
 * Keeps a line as two end points plus its look, and derives the element's frame from them. The
 * values live in bound parameters reached through pointers, so createParameters has to run in each
 * constructor before anything else uses them. Changes to a point or to the size go through
 * adjustSize, which rebuilds the frame; moves shift the points and the stored position by the same
 * amount instead. Loading fills the parameters straight from the attributes and rebuilds the frame
 * once at the end.
 */
#include "quarrow/report/elements/ElementLine.h"

#include "kernel/main/panels/ComboBoxParameterPanel.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace qel {
namespace diagram {
namespace report {

// The initializer is run for its side effect: it registers create for the tag "line" during static
// initialization.
bool ElementLine::m_Registered = ElementFactory::getInstance()->registerElement(QStringLiteral("line"), &ElementLine::create);

namespace {
const QString GeometrySet = QStringLiteral("Geometry");
const QString ViewSet = QStringLiteral("View");
} // namespace

ElementLine::ElementLine() : Element(QStringLiteral("Line"), QString())
{
    createParameters(nullptr);
}

ElementLine::ElementLine(const ElementLine &other) : Element(other)
{
    // The parameter pointers are not taken over from the source: the copy binds its own and only
    // starts with the source's values.
    createParameters(&other);
}

ElementLine::~ElementLine() = default;

void ElementLine::createParameters(const ElementLine *source)
{
    // Has to exist before the two line end parameters are bound, as they receive its raw pointer;
    // the element keeps ownership. The numbers match LINEENDS.
    mp_LineEndFactory = std::make_unique<qel::main::ComboBoxParameterPanelFactory>(
        QMap<QString, int>{{QStringLiteral("none"), 0}, {QStringLiteral("arrow"), 1}});
    bindParameter(&mp_X1, GeometrySet, QStringLiteral("x1"), source ? *source->mp_X1 : 0.0f);
    bindParameter(&mp_Y1, GeometrySet, QStringLiteral("y1"), source ? *source->mp_Y1 : 0.0f);
    bindParameter(&mp_X2, GeometrySet, QStringLiteral("x2"), source ? *source->mp_X2 : 0.0f);
    bindParameter(&mp_Y2, GeometrySet, QStringLiteral("y2"), source ? *source->mp_Y2 : 0.0f);
    bindParameter(&mp_LineWidth, ViewSet, QStringLiteral("line width"), source ? *source->mp_LineWidth : 0.4f);
    bindParameter(&mp_LineColor, ViewSet, QStringLiteral("line color"), source ? *source->mp_LineColor : QColor(Qt::black));
    bindParameter(&mp_ArrowSize, ViewSet, QStringLiteral("arrow size"), source ? *source->mp_ArrowSize : 10.0f);
    bindParameter(&mp_LineEnd1, ViewSet, QStringLiteral("line end 1"), source ? *source->mp_LineEnd1 : 0,
                  mp_LineEndFactory.get());
    bindParameter(&mp_LineEnd2, ViewSet, QStringLiteral("line end 2"), source ? *source->mp_LineEnd2 : 0,
                  mp_LineEndFactory.get());
    // The frame is derived from the points, so its own four values are not offered beside them.
    for (const char *name : {"x", "y", "width", "height"})
        hideParameter(QLatin1String(name), GeometrySet);
}

Element *ElementLine::create()
{
    return new ElementLine();
}

Element *ElementLine::clone() const
{
    return new ElementLine(*this);
}

void ElementLine::adjustSize()
{
    // The margin on each side. With arrow size 10 and line width 0.4 it is 5.2, so the points (10,
    // 20) and (50, 20) give a frame at (4.8, 14.8) of 50.4 x 10.4; a horizontal line thus still
    // has a height.
    const float e = (*mp_ArrowSize + *mp_LineWidth) * 0.5f;
    const float left = std::min(*mp_X1, *mp_X2);
    const float top = std::min(*mp_Y1, *mp_Y2);
    // Stored directly: setPosition and setSize are overridden here to change the points, which
    // would alter the very values the frame is computed from.
    storePosition(left - e, top - e);
    storeSize(std::max(*mp_X1, *mp_X2) - left + 2 * e, std::max(*mp_Y1, *mp_Y2) - top + 2 * e);
    setExplicitFlags(true, true);
    informChanged();
}

// Changes the points only; the caller stores the matching position and announces the change.
void ElementLine::movePoints(float dx, float dy)
{
    *mp_X1 += dx;
    *mp_X2 += dx;
    *mp_Y1 += dy;
    *mp_Y2 += dy;
}

void ElementLine::setX(float x)
{
    if (x == getX())
        return;
    // Has to come before storePosition, because the distance is taken from the old position.
    // Moving the frame from 4.8 to 14.8 shifts both x values by 10; the margin and size stay the
    // same, so adjustSize is not needed.
    movePoints(x - getX(), 0.0f);
    storePosition(x, getY());
    informChanged();
}

void ElementLine::setY(float y)
{
    if (y == getY())
        return;
    movePoints(0.0f, y - getY());
    storePosition(getX(), y);
    informChanged();
}

void ElementLine::setPosition(float x, float y)
{
    if (x == getX() && y == getY())
        return;
    movePoints(x - getX(), y - getY());
    storePosition(x, y);
    informChanged();
}

void ElementLine::setWidth(float width)
{
    if (width == getWidth())
        return;
    *mp_X2 += width - getWidth();
    // The first point stays put, and the stored width is computed again from the points rather
    // than taken from the argument.
    adjustSize();
}

void ElementLine::setHeight(float height)
{
    if (height == getHeight())
        return;
    *mp_Y2 += height - getHeight();
    adjustSize();
}

void ElementLine::setSize(float width, float height)
{
    if (width == getWidth() && height == getHeight())
        return;
    *mp_X2 += width - getWidth();
    *mp_Y2 += height - getHeight();
    adjustSize();
}

void ElementLine::setP1(const QPointF &point)
{
    if (point == getP1())
        return;
    *mp_X1 = float(point.x());
    *mp_Y1 = float(point.y());
    // Moving one point can change the frame's position as well as its size, so both are rebuilt.
    adjustSize();
}

void ElementLine::setP2(const QPointF &point)
{
    if (point == getP2())
        return;
    *mp_X2 = float(point.x());
    *mp_Y2 = float(point.y());
    adjustSize();
}

void ElementLine::setLineColor(const QColor &color)
{
    if (color == *mp_LineColor)
        return;
    *mp_LineColor = color;
    informChanged();
}

void ElementLine::setLineWidth(float width)
{
    if (width == *mp_LineWidth)
        return;
    *mp_LineWidth = width;
    informChanged();
}

void ElementLine::setArrowSize(float size)
{
    if (size == *mp_ArrowSize)
        return;
    *mp_ArrowSize = size;
    informChanged();
}

// The frame needs no update, because its margin counts the arrow size whether or not an end has an
// arrow.
void ElementLine::setLineEndP1(LINEENDS end)
{
    if (int(end) == *mp_LineEnd1)
        return;
    *mp_LineEnd1 = int(end);
    informChanged();
}

void ElementLine::setLineEndP2(LINEENDS end)
{
    if (int(end) == *mp_LineEnd2)
        return;
    *mp_LineEnd2 = int(end);
    informChanged();
}

bool ElementLine::loadInternal(QXmlStreamReader &reader)
{
    loadDefaultAttributes(reader);
    const QXmlStreamAttributes attributes = reader.attributes();
    // A missing or unreadable number leaves the target at its current value. With absolute set the
    // sign is dropped, so a line width of -0.4 is read as 0.4 and cannot shrink the margin.
    const auto readFloat = [&attributes](const char *name, float *target, bool absolute) {
        bool ok = false;
        const float value = xml::toFloat(attributes.value(QLatin1String(name)).toString(), &ok);
        if (ok)
            *target = absolute ? std::fabs(value) : value;
    };
    readFloat("x1", mp_X1, false);
    readFloat("y1", mp_Y1, false);
    readFloat("x2", mp_X2, false);
    readFloat("y2", mp_Y2, false);
    readFloat("linewidth", mp_LineWidth, true);
    readFloat("arrowsize", mp_ArrowSize, true);
    bool ok = false;
    int end = attributes.value(QLatin1String("lineendp1")).toInt(&ok);
    if (ok)
        *mp_LineEnd1 = end;
    end = attributes.value(QLatin1String("lineendp2")).toInt(&ok);
    if (ok)
        *mp_LineEnd2 = end;
    const QString color = attributes.value(QLatin1String("color")).toString();
    // A name Qt does not accept as a colour leaves the current colour in place.
    if (QColor::isValidColor(color))
        mp_LineColor->setNamedColor(color);
    // The frame follows the points read (a "width" read first has moved them; notifying
    // is off while loading, so this fires nothing).
    adjustSize();
    // Comes last because it moves the reader on from the start tag that carries the attributes.
    return readEndTag(reader, QStringLiteral("line"));
}

bool ElementLine::saveInternal(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("line"));
    saveDefaultAttributes(writer);
    writer.writeAttribute(QStringLiteral("x1"), xml::number(*mp_X1));
    writer.writeAttribute(QStringLiteral("y1"), xml::number(*mp_Y1));
    writer.writeAttribute(QStringLiteral("x2"), xml::number(*mp_X2));
    writer.writeAttribute(QStringLiteral("y2"), xml::number(*mp_Y2));
    writer.writeAttribute(QStringLiteral("arrowsize"), xml::number(*mp_ArrowSize));
    writer.writeAttribute(QStringLiteral("linewidth"), xml::number(*mp_LineWidth));
    // An end without an arrow is left out; a newly created line starts with 0 for both ends, so
    // reading it back gives the same.
    if (*mp_LineEnd1 > 0)
        writer.writeAttribute(QStringLiteral("lineendp1"), QString::number(*mp_LineEnd1));
    if (*mp_LineEnd2 > 0)
        writer.writeAttribute(QStringLiteral("lineendp2"), QString::number(*mp_LineEnd2));
    if (mp_LineColor->isValid())
        writer.writeAttribute(QStringLiteral("color"), xml::lineColorText(*mp_LineColor));
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
