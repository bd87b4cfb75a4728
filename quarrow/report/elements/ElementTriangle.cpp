/*
 * Describes a triangle by its three corners, from which the base class's frame is derived.
 * adjustSize computes that frame from the corners and the line width; the move setters go the
 * other way and add the frame's shift to every corner. The size setters change corner coordinates
 * through resize and then let adjustSize read the frame back. Values live in bound parameters
 * reached through pointers, so createParameters has to run in each constructor before anything
 * else touches them.
 */
#include "quarrow/report/elements/ElementTriangle.h"

#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace qel {
namespace diagram {
namespace report {

bool ElementTriangle::m_Registered =
    ElementFactory::getInstance()->registerElement(QStringLiteral("triangle"), &ElementTriangle::create);

namespace {
const QString GeometrySet = QStringLiteral("Geometry");
const QString ViewSet = QStringLiteral("View");
// These serve both as parameter names and as XML attribute names; renaming one would leave the
// corners in saved forms unread.
const char *const XNames[3] = {"x1", "x2", "x3"};
const char *const YNames[3] = {"y1", "y2", "y3"};
} // namespace

ElementTriangle::ElementTriangle() : Element(QStringLiteral("Triangle"), QString())
{
    createParameters(nullptr);
}

ElementTriangle::ElementTriangle(const ElementTriangle &other) : Element(other)
{
    createParameters(&other);
}

ElementTriangle::~ElementTriangle() = default;

void ElementTriangle::createParameters(const ElementTriangle *source)
{
    // Without a source the corners start at 0, the line is 0.4 wide and black, and the fill is
    // transparent. With one, the values are copied into parameters of this element's own, so a
    // clone can be changed without touching its source.
    for (int i = 0; i < 3; ++i) {
        bindParameter(&mp_X[i], GeometrySet, QLatin1String(XNames[i]), source ? *source->mp_X[i] : 0.0f);
        bindParameter(&mp_Y[i], GeometrySet, QLatin1String(YNames[i]), source ? *source->mp_Y[i] : 0.0f);
    }
    bindParameter(&mp_LineWidth, ViewSet, QStringLiteral("line width"), source ? *source->mp_LineWidth : 0.4f);
    bindParameter(&mp_LineColor, ViewSet, QStringLiteral("line color"), source ? *source->mp_LineColor : QColor(Qt::black));
    bindParameter(&mp_FillColor, ViewSet, QStringLiteral("fill color"),
                  source ? *source->mp_FillColor : QColor(Qt::transparent));
    // The frame results from the corners, so its four values are not offered for editing beside
    // them.
    for (const char *name : {"x", "y", "width", "height"})
        hideParameter(QLatin1String(name), GeometrySet);
}

Element *ElementTriangle::create()
{
    return new ElementTriangle();
}

Element *ElementTriangle::clone() const
{
    return new ElementTriangle(*this);
}

void ElementTriangle::adjustSize()
{
    const float l = *mp_LineWidth * 0.5f;
    const float minX = std::min({*mp_X[0], *mp_X[1], *mp_X[2]});
    const float maxX = std::max({*mp_X[0], *mp_X[1], *mp_X[2]});
    const float minY = std::min({*mp_Y[0], *mp_Y[1], *mp_Y[2]});
    const float maxY = std::max({*mp_Y[0], *mp_Y[1], *mp_Y[2]});
    // Corners (10,10), (30,10), (20,40) with line width 0.4 give l = 0.2, position (9.8, 9.8) and
    // size 20.4 by 30.4. The store methods are needed here: this class's setPosition would shift
    // the corners, and its setSize would end up in adjustSize again.
    storePosition(minX - l, minY - l);
    storeSize(maxX - minX + 2 * l, maxY - minY + 2 * l);
    setExplicitFlags(true, true);
    informChanged();
}

void ElementTriangle::setX(float x)
{
    if (x == getX())
        return;
    // The shift is taken from the old frame edge, so it must be computed before storePosition. A
    // frame moved from 9.8 to 19.8 adds 10 to each corner, and the half line width between edge
    // and corner is kept.
    const float dx = x - getX();
    for (float *value : mp_X)
        *value += dx;
    storePosition(x, getY());
    informChanged();
}

void ElementTriangle::setY(float y)
{
    if (y == getY())
        return;
    const float dy = y - getY();
    for (float *value : mp_Y)
        *value += dy;
    storePosition(getX(), y);
    informChanged();
}

// Moves both axes with a single notification, where setX followed by setY would send two.
void ElementTriangle::setPosition(float x, float y)
{
    if (x == getX() && y == getY())
        return;
    const float dx = x - getX();
    const float dy = y - getY();
    for (int i = 0; i < 3; ++i) {
        *mp_X[i] += dx;
        *mp_Y[i] += dy;
    }
    storePosition(x, y);
    informChanged();
}

// With coordinates 0, 20, 10 and a delta of 6, the third becomes 16 and the second, being the
// larger of the first two, 26; the extent grows from 20 to 26.
void ElementTriangle::resize(float *coordinates[3], float delta)
{
    *coordinates[2] += delta;
    if (*coordinates[0] > *coordinates[1])
        *coordinates[0] += delta;
    else
        *coordinates[1] += delta;
}

void ElementTriangle::setWidth(float width)
{
    if (width == getWidth())
        return;
    // The line width is part of both the old and the new width, so it cancels out and the
    // difference applies to the corners directly.
    resize(mp_X, width - getWidth());
    adjustSize();
}

void ElementTriangle::setHeight(float height)
{
    if (height == getHeight())
        return;
    resize(mp_Y, height - getHeight());
    adjustSize();
}

void ElementTriangle::setSize(float width, float height)
{
    if (width == getWidth() && height == getHeight())
        return;
    // getWidth and getHeight return the stored frame, which resize leaves alone, so both
    // differences refer to the old size until adjustSize runs once for both axes.
    resize(mp_X, width - getWidth());
    resize(mp_Y, height - getHeight());
    adjustSize();
}

// The index must be 0 to 2. The point is compared as float because that is what is stored: a
// double 0.1 differs from the float 0.1, and an unchanged point would otherwise count as new.
void ElementTriangle::setPoint(int index, const QPointF &point)
{
    if (*mp_X[index] == float(point.x()) && *mp_Y[index] == float(point.y()))
        return;
    *mp_X[index] = float(point.x());
    *mp_Y[index] = float(point.y());
    adjustSize();
}

void ElementTriangle::setLineColor(const QColor &color)
{
    if (color == *mp_LineColor)
        return;
    *mp_LineColor = color;
    informChanged();
}

void ElementTriangle::setFillColor(const QColor &color)
{
    if (color == *mp_FillColor)
        return;
    *mp_FillColor = color;
    informChanged();
}

void ElementTriangle::setLineWidth(float width)
{
    if (width == *mp_LineWidth)
        return;
    *mp_LineWidth = width;
    informChanged();
}

bool ElementTriangle::loadInternal(QXmlStreamReader &reader)
{
    loadDefaultAttributes(reader);
    const QXmlStreamAttributes attributes = reader.attributes();
    // Writes the target only when the text converts; otherwise the value held before stays.
    const auto readFloat = [&attributes](const char *name, float *target) {
        bool ok = false;
        const float value = xml::toFloat(attributes.value(QLatin1String(name)).toString(), &ok);
        if (ok)
            *target = value;
    };
    for (int i = 0; i < 3; ++i) {
        readFloat(XNames[i], mp_X[i]);
        readFloat(YNames[i], mp_Y[i]);
    }
    // The sign is dropped afterwards, as a negative width would pull the frame inside the corners.
    readFloat("linewidth", mp_LineWidth);
    *mp_LineWidth = std::fabs(*mp_LineWidth);
    // Checked first because setNamedColor makes the colour invalid when it cannot parse the name.
    const QString color = attributes.value(QLatin1String("color")).toString();
    if (QColor::isValidColor(color))
        mp_LineColor->setNamedColor(color);
    if (attributes.hasAttribute(QLatin1String("fillcolor")))
        xml::readColor(attributes.value(QLatin1String("fillcolor")).toString(), mp_FillColor);
    // The frame follows the points read (a "width" read first has moved them; notifying
    // is off while loading, so this fires nothing).
    adjustSize();
    return readEndTag(reader, QStringLiteral("triangle"));
}

bool ElementTriangle::saveInternal(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(QStringLiteral("triangle"));
    saveDefaultAttributes(writer);
    for (int i = 0; i < 3; ++i) {
        writer.writeAttribute(QLatin1String(XNames[i]), xml::number(*mp_X[i]));
        writer.writeAttribute(QLatin1String(YNames[i]), xml::number(*mp_Y[i]));
    }
    writer.writeAttribute(QStringLiteral("linewidth"), xml::number(*mp_LineWidth));
    // An invalid colour is left out, so a new triangle reading the form keeps its default black.
    if (mp_LineColor->isValid())
        writer.writeAttribute(QStringLiteral("color"), xml::lineColorText(*mp_LineColor));
    if (xml::isWrittenColor(*mp_FillColor))
        writer.writeAttribute(QStringLiteral("fillcolor"), xml::colorText(*mp_FillColor));
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
