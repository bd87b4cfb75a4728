#pragma once

#include "kernel/util/Logger.h"

#include <QString>
#include <QXmlStreamReader>

namespace qel {
namespace collision {
namespace xml {

/// Whether the reader stands on the start tag of that element.
inline bool standsOn(const QXmlStreamReader *reader, const QString &element)
{
    return reader->isStartElement() && reader->name() == element;
}

/// Reads on from the start tag the reader stands on until the matching end tag and calls
/// onStart() with the reader on every start tag met on the way, at whatever depth. A
/// handler that reads its element through to its end tag returns true and keeps the depth
/// count right. False when the input ends (or is broken) before the end tag; the message
/// is logged then.
template <class OnStart>
bool walkElement(QXmlStreamReader *reader, const char *function, OnStart onStart)
{
    int depth = 0;
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isStartElement()) {
            if (!onStart())
                ++depth;
        } else if (reader->isEndElement()) {
            if (depth == 0)
                return true;
            --depth;
        }
    }
    qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, function, "Collision",
                          QStringLiteral("If you read this, there must be an error!"));
    return false;
}

/// walkElement with onStart(name of the start tag) (the children of unknown elements are
/// seen by the same loop).
template <class OnStart>
bool readElement(QXmlStreamReader *reader, const char *function, OnStart onStart)
{
    return walkElement(reader, function, [&]() { return onStart(reader->name().toString()); });
}

/// The same walk for a list of items (a group's faces, a distance field's vertices),
/// without a name copied per element: onItem(attributes) for every start tag named item
/// at whatever depth, every other start tag passed over with its children.
template <class OnItem>
bool readItems(QXmlStreamReader *reader, const char *function, QLatin1String item, OnItem onItem)
{
    return walkElement(reader, function, [&]() {
        if (reader->name() == item)
            onItem(reader->attributes());
        return false;
    });
}

/// Attribute helpers: missing or malformed numbers read as 0 (as QString conversion does).
inline long attributeLong(const QXmlStreamReader *reader, const QString &name)
{
    return reader->attributes().value(name).toString().toLong();
}

inline bool attributeFlag(const QXmlStreamReader *reader, const QString &name)
{
    return reader->attributes().value(name).toString().toLong() == 1;
}

} // namespace xml
} // namespace collision
} // namespace qel
