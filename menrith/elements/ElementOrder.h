#pragma once

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace trajectory {

/// Orders elements by their creation serial, so that maps keyed by element are walked in
/// the same order on every run (addresses differ from run to run). Null comes first.
struct ElementOrder
{
    bool operator()(const qel::scene::SceneElement *a, const qel::scene::SceneElement *b) const
    {
        if (!a || !b)
            return !a && b;
        return a->getCreationSerial() < b->getCreationSerial();
    }
    bool operator()(const qel::scene::SceneElement::Handle &a, const qel::scene::SceneElement::Handle &b) const
    {
        return (*this)(a.get(), b.get());
    }
};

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
