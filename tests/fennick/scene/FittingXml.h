#pragma once

// Writing an element's scene-tree entry and reading it back as the project loader does.

#include "kernel/util/VyrPointer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace fittingxml {

using qel::scene::SceneElement;

/// The element's entry wrapped in <element>.
inline QByteArray save(SceneElement *element)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("element"));
    const bool cancel = false;
    element->saveTo(&writer, nullptr, cancel);
    writer.writeEndElement();
    return xml;
}

/// A new element of the kind filled from the entry; every start tag is handed to loadFrom.
/// Throws what loadFrom throws.
inline SceneElement::Handle load(const QString &kind, const QByteArray &xml, qel::scene::Scene *scene)
{
    SceneElement::Handle element(qel::scene::SceneElementFactory::getInstance()->createElement(kind));
    QXmlStreamReader reader(xml);
    bool abort = false;
    while (!reader.atEnd() && !abort) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() != QLatin1String("element"))
            element->loadFrom(&reader, nullptr, scene, abort);
    }
    return element;
}

} // namespace fittingxml
