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

} // namespace trajectory
} // namespace qel
