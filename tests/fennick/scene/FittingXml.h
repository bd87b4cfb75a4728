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

/// Hands every start tag of the entry below <element> to the element's loadFrom. Throws
/// what loadFrom throws.
inline void loadInto(SceneElement *element, const QByteArray &xml, qel::scene::Scene *scene)
{
    QXmlStreamReader reader(xml);
    bool abort = false;
    while (!reader.atEnd() && !abort) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() != QLatin1String("element"))
            element->loadFrom(&reader, nullptr, scene, abort);
    }
}

/// A new element of the kind filled from the entry (see loadInto).
inline SceneElement::Handle load(const QString &kind, const QByteArray &xml, qel::scene::Scene *scene)
{
    SceneElement::Handle element(qel::scene::SceneElementFactory::getInstance()->createElement(kind));
    loadInto(element.get(), xml, scene);
    return element;
}

} // namespace fittingxml
