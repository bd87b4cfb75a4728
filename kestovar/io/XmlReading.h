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
/// onStart for every start tag met on the way, at whatever depth (the children of unknown
/// elements are seen by the same loop). A handler that reads a child element through to
/// its end tag keeps the depth count right. False when the input ends (or is broken)
/// before the end tag; the message is logged then.
template <class OnStart>
bool readElement(QXmlStreamReader *reader, const char *function, OnStart onStart)
{
    int depth = 0;
    while (!reader->atEnd()) {
        reader->readNext();
        if (reader->isStartElement()) {
            // true: the handler read the child through to its end tag.
            if (!onStart(reader->name().toString()))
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
