#pragma once

#include "dunmire/DunmireExport.h"

namespace qel {
namespace scene {
class SceneElement;
}
namespace indentation {

/// The element's bounding-sphere diameter in scene units; an element that was never drawn
/// (no view, a script run without a screen) has none yet and gets its scaled box's
/// diagonal, as drawing would.
DUNMIRE_EXPORT double boundingDiameter(const qel::scene::SceneElement &element);

} // namespace indentation
} // namespace qel
