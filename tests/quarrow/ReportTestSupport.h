#pragma once

// Helpers of the report tests: elements written to and read from XML text, a paint
// device with fixed metrics, and the log capture.

#include "kernel/main/events/EventManager.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/report/elements/Element.h"
#include "quarrow/report/elements/ElementFactory.h"
#include "tests/CapturedLog.h"

#include <QBuffer>
#include <QImage>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace reporttest {

/// Counts "ELEMENT_CHANGED" of one element.
struct ChangeCounter
{
    explicit ChangeCounter(const qel::diagram::report::Element *element)
    {
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::diagram::ELEMENT_CHANGED, [this](qel::main::Event *) { ++count; }, this, element);
    }
    ~ChangeCounter() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    int count = 0;
};

using qel::diagram::report::Element;
using qel::diagram::report::ElementFactory;

/// A paint device of fixed metrics: 4000 dots per metre (0.25 mm per pixel), so layouts
/// do not depend on the machine's screen.
inline QImage &fixedDevice()
{
    static QImage image = [] {
        QImage i(800, 1200, QImage::Format_ARGB32);
        i.setDotsPerMeterX(4000);
        i.setDotsPerMeterY(4000);
        return i;
    }();
    return image;
}

/// The element's XML as written by its save.
inline QString xmlOf(const Element &element)
{
    QString text;
    QXmlStreamWriter writer(&text);
    element.save(writer);
    return text;
}

/// The attributes of the first start element of a text.
inline QXmlStreamAttributes attributesOf(const QString &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            return reader.attributes();
    }
    return QXmlStreamAttributes();
}

/// An element read from its XML through the factory; null when the tag is unknown or
/// reading fails.
inline Element::Handle readElement(const QString &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    Element::Handle element(ElementFactory::getInstance()->createElement(reader));
    if (!element || !element->load(reader))
        return Element::Handle();
    return element;
}

/// Pairs "name=value" of every attribute, in order.
inline QStringList attributeList(const QString &xml)
{
    QStringList list;
    for (const QXmlStreamAttribute &a : attributesOf(xml))
        list << a.name().toString() + QLatin1Char('=') + a.value().toString();
    return list;
}

} // namespace reporttest
