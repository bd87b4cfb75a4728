#include "dunmire/scene/ElementDiameter.h"

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace indentation {

double boundingDiameter(const qel::scene::SceneElement &element)
{
    const double diameter = element.getBoundingSphereDiameter();
    return diameter > 0.0 ? diameter : element.getBoundingBox(true).getSize().length();
}

} // namespace indentation
} // namespace qel
