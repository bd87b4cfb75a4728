#pragma once

// Hands an element's project entry to it tag by tag, as the project loader does; shared by
// the fuzz targets of element kinds.
#include "kernel/util/Exception.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>

namespace fuzz {

/// Feeds the bytes to the element's loadFrom; a refusal (qel::Exception) is an accepted end.
inline void feedElementXml(qel::scene::SceneElement *element, qel::scene::Scene *scene, const uint8_t *data,
                           size_t size)
{
    QXmlStreamReader reader(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    bool abort = false;
    try {
        while (!reader.atEnd() && !abort) {
            reader.readNext();
            if (reader.isStartElement())
                element->loadFrom(&reader, nullptr, scene, abort);
        }
    } catch (const qel::Exception &) {
        // Refused with a message: the project loader ends its command failed.
    }
}

} // namespace fuzz
