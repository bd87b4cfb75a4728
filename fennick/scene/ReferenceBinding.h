#pragma once

#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"

#include <QXmlStreamReader>

#include <memory>

namespace qel {
namespace scene {
namespace fittingtools {

/// Binds a loaded fitting element to its model from the "reference" entry the reader
/// stands on: at once when the scene holds an element of that name, else when one of that
/// name is added (the deferred call does nothing once the element is gone). Returns the
/// name. T has initFunction(SceneElement *); `self` points at the element while it lives.
template <class T>
QString bindReferenceByName(QXmlStreamReader *reader, Scene *scene, const std::shared_ptr<T *> &self)
{
    const QString name = reader->attributes().value(QLatin1String("elementName")).toString();
    if (!scene)
        return name;
    if (const SceneElement::Handle element = scene->getSceneElement(name)) {
        (*self)->initFunction(element.get());
        return name;
    }
    const std::weak_ptr<T *> weak = self;
    scene->registerInitFunctionForElementName(
        name,
        [weak](SceneElement *element, void *) {
            if (const std::shared_ptr<T *> alive = weak.lock())
                (*alive)->initFunction(element);
        },
        nullptr);
    return name;
}

} // namespace fittingtools
} // namespace scene
} // namespace qel
