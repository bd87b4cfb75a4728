/*
 * Implements one class for two shapes, where m_Type alone decides between rectangle and ellipse
 * and so which tag is read and written. Line width, line colour and fill colour live in storage
 * bound to "View" parameters, created by both constructors. Setters report a change, while loading
 * writes straight into that storage after the base attributes are read.
 */
#include "quarrow/report/elements/ElementDrawing.h"

#include "quarrow/report/elements/ElementFactory.h"
#include "quarrow/report/xml/XmlFormat.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace qel {
namespace diagram {
namespace report {

namespace {
bool registerBoth()
{
    ElementFactory *factory = ElementFactory::getInstance();
    // The second registration runs only if the first succeeds, so a taken "rect" tag also leaves
    // "ellipse" unregistered.
    return factory->registerElement(QStringLiteral("rect"), &ElementDrawing::createRectangle) &&
           factory->registerElement(QStringLiteral("ellipse"), &ElementDrawing::createEllipse);
}
} // namespace

bool ElementDrawing::m_Registered = registerBoth();

ElementDrawing::ElementDrawing(TYPE type, const QString &name) : Element(name, QString()), m_Type(type)
{
    createParameters(0.4f, QColor(Qt::black), QColor(Qt::transparent));
}

ElementDrawing::ElementDrawing(const ElementDrawing &other) : Element(other), m_Type(other.m_Type)
{
    // The copy gets parameters and storage of its own, filled with the source's values, so editing
    // one does not change the other.
    createParameters(*other.mp_LineWidth, *other.mp_LineColor, *other.mp_FillColor);
}

ElementDrawing::~ElementDrawing() = default;

void ElementDrawing::createParameters(float lineWidth, const QColor &line, const QColor &fill)
{
    // The value pointers are null until this has run, and the getters dereference them unchecked,
    // so each constructor must call it.
    const QString view = QStringLiteral("View");
    bindParameter(&mp_LineWidth, view, QStringLiteral("line width"), lineWidth);
    bindParameter(&mp_LineColor, view, QStringLiteral("line color"), line);
    bindParameter(&mp_FillColor, view, QStringLiteral("fill color"), fill);
}

Element *ElementDrawing::createRectangle()
{
    return new ElementDrawing(RECTANGLE, QStringLiteral("Rectangle"));
}

Element *ElementDrawing::createEllipse()
{
    return new ElementDrawing(ELLIPSE, QStringLiteral("Ellipse"));
}

Element *ElementDrawing::clone() const
{
    return new ElementDrawing(*this);
}

QString ElementDrawing::tag() const
{
    // These names must match the registered tags, since the same text opens the element on writing
    // and is expected as its end tag on reading.
    return m_Type == ELLIPSE ? QStringLiteral("ellipse") : QStringLiteral("rect");
}

void ElementDrawing::setLineColor(const QColor &color)
{
    if (color == *mp_LineColor)
        return;
    *mp_LineColor = color;
    informChanged();
}

void ElementDrawing::setFillColor(const QColor &color)
{
    if (color == *mp_FillColor)
        return;
    *mp_FillColor = color;
    informChanged();
}

void ElementDrawing::setLineWidth(float width)
{
    if (width == *mp_LineWidth)
        return;
    *mp_LineWidth = width;
    informChanged();
}

void ElementDrawing::loadDefaultAttributes(QXmlStreamReader &reader)
{
    Element::loadDefaultAttributes(reader);
    const QXmlStreamAttributes attributes = reader.attributes();
    bool ok = false;
    const float width = xml::toFloat(attributes.value(QLatin1String("linewidth")).toString(), &ok);
    // A missing or unreadable width keeps the current one, and a negative one loses its sign: -0.5
    // is stored as 0.5.
    if (ok)
        *mp_LineWidth = std::fabs(width);
    const QString color = attributes.value(QLatin1String("color")).toString();
    // An absent attribute yields an empty string, which is not a valid colour name, so the current
    // line colour stays.
    if (QColor::isValidColor(color))
        mp_LineColor->setNamedColor(color);
    if (attributes.hasAttribute(QLatin1String("fillcolor")))
        xml::readColor(attributes.value(QLatin1String("fillcolor")).toString(), mp_FillColor);
}

void ElementDrawing::saveDefaultAttributes(QXmlStreamWriter &writer) const
{
    Element::saveDefaultAttributes(writer);
    writer.writeAttribute(QStringLiteral("linewidth"), xml::number(*mp_LineWidth));
    if (mp_LineColor->isValid())
        writer.writeAttribute(QStringLiteral("color"), xml::lineColorText(*mp_LineColor));
    // A fill that is not written leaves no attribute, and a new element then keeps its transparent
    // default when read back.
    if (xml::isWrittenColor(*mp_FillColor))
        writer.writeAttribute(QStringLiteral("fillcolor"), xml::colorText(*mp_FillColor));
}

bool ElementDrawing::loadInternal(QXmlStreamReader &reader)
{
    // Attributes come first, because they are available only while the reader stands on the start
    // tag.
    loadDefaultAttributes(reader);
    return readEndTag(reader, tag());
}

bool ElementDrawing::saveInternal(QXmlStreamWriter &writer) const
{
    writer.writeStartElement(tag());
    saveDefaultAttributes(writer);
    writer.writeEndElement();
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
