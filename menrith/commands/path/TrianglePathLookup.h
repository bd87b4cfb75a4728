#pragma once

#include "menrith/MenrithExport.h"
#include "ostrel/scene/SceneElement.h"

#include <QString>

namespace qel {
namespace scene {
class Scene;
}
namespace commands {
namespace trajectory {
namespace trianglepath {

/// The scene's triangle path: the first element whose class is exactly SceneTrianglePath.
MENRITH_EXPORT qel::scene::SceneElement::Handle find(const qel::scene::Scene &scene);

/// f = global scaling factor ÷ measuring factor: user lengths times f are stored ones.
MENRITH_EXPORT double factor(const qel::scene::Scene &scene);

/// "addscenetriangle(...)" of stored corners (one per column) divided by f, a result below
/// the double epsilon written as 0, each 'g' 6, the element's name quoted as needed.
MENRITH_EXPORT QString line(const qel::math::Matrix<double, 4, 3> &corners, double f, const QString &element);

} // namespace trianglepath
} // namespace trajectory
} // namespace commands
} // namespace qel
