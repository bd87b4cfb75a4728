#pragma once

// Writes an element the way a project save does and reads it back the way a project load
// does: a new element from the factory, every start tag inside the entry handed to its
// loadFrom.

#include "kernel/util/io/VyrTarFile.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace scenetest {

inline QByteArray elementXml(qel::scene::SceneElement *element)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("element"));
    writer.writeAttribute(QStringLiteral("type"), element->getTypeName());
    const bool cancel = false;
    element->saveTo(&writer, nullptr, cancel);
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

/// A new element of the type, filled from the entry; null when the type is unknown.
/// abortOut, when given, receives whether loading asked to stop.
inline qel::scene::SceneElement *elementFromXml(const QByteArray &xml, const QString &type,
                                                qel::scene::Scene *scene = nullptr,
                                                qel::io::VyrTarFile *archive = nullptr, bool *abortOut = nullptr)
{
    qel::scene::SceneElement *element = qel::scene::SceneElementFactory::getInstance()->createElement(type);
    if (!element)
        return nullptr;
    QXmlStreamReader reader(xml);
    bool abort = false;
    bool inside = false;
    while (!reader.atEnd() && !abort) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("element")) {
            inside = true;
            continue;
        }
        if (reader.isEndElement() && reader.name() == QLatin1String("element"))
            break;
        if (inside && reader.isStartElement())
            element->loadFrom(&reader, archive, scene, abort);
    }
    if (abortOut)
        *abortOut = abort;
    return element;
}

} // namespace scenetest
