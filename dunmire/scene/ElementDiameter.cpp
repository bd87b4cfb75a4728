#include "dunmire/scene/ElementDiameter.h"

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace indentation {

double boundingDiameter(const qel::scene::SceneElement &element)
{
    // A scaled element's diameter is its scaled box's diagonal, which a load on another
    // thread changes (box and diameter together, under the element's transform lock):
    // read from the box's locked copy.
    const double scaled = element.getBoundingBox(true).getSize().length();
    if (element.hasScalingFactor() && scaled > 0.0)
        return scaled;
    const double diameter = element.getBoundingSphereDiameter();
    return diameter > 0.0 ? diameter : scaled;
}

} // namespace indentation
} // namespace qel
