#pragma once

#include "menrith/MenrithExport.h"

class QWidget;

namespace qel {
namespace scene {
namespace trajectory {
class SceneTrajectoryGroup;
class SceneTrianglePath;
}
}
namespace gui {
namespace trajectory {

/// The property panels of the trajectory elements, for their createCustomGUI: each makes
/// its panel on the application thread (waiting there when called elsewhere) and returns
/// the dock window holding it, hidden. The caller owns the dock. eventOwner receives the key
/// under which the panel listens to events, so that the element can silence it when it goes
/// before the dock does.
MENRITH_EXPORT QWidget *createTrajectoryGroupPanel(qel::scene::trajectory::SceneTrajectoryGroup *group,
                                                   const void **eventOwner);
MENRITH_EXPORT QWidget *createTrianglePathPanel(qel::scene::trajectory::SceneTrianglePath *path);

} // namespace trajectory
} // namespace gui
} // namespace qel
