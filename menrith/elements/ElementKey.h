#pragma once

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace trajectory {

/// A key for maps of element pointers that do not own the element: it keeps the element's
/// creation serial, so a map never reads a stored element to order it (an element that is
/// gone cannot break a lookup, and a new element at the same address is another key).
struct ElementKey
{
    ElementKey(const qel::scene::SceneElement *e) : element(e), serial(e ? e->getCreationSerial() : 0) {}
    operator const qel::scene::SceneElement *() const { return element; }
    const qel::scene::SceneElement *operator->() const { return element; }
    bool operator<(const ElementKey &o) const { return serial < o.serial; }

    const qel::scene::SceneElement *element;
    quint64 serial;
};

} // namespace trajectory
} // namespace qel
