/*
 * Creates the dock panels for a trajectory group and a triangle path, handing the widget work to
 * WorkerDelegate and returning the finished dock to the caller.
 */
#include "menrith/gui/ElementPanels.h"

#include "kernel/util/WorkerDelegate.h"
#include "menrith/gui/SceneTrajectoryGroupGUI.h"
#include "menrith/gui/SceneTrianglePathGUI.h"

#include <QDockWidget>

namespace qel {
namespace gui {
namespace trajectory {

QWidget *createTrajectoryGroupPanel(qel::scene::trajectory::SceneTrajectoryGroup *group, const void **eventOwner)
{
    QWidget *dock = nullptr;
    // dock is captured by reference and returned right afterwards, so this has to be the blocking
    // call.
    qel::util::WorkerDelegate::invokeSync([group, eventOwner, &dock] {
        auto *panel = new SceneTrajectoryGroupGUI(group);
        // The caller may pass null if it does not need the panel's address.
        if (eventOwner)
            *eventOwner = panel;
        dock = panel->getDock();
    });
    return dock;
}

QWidget *createTrianglePathPanel(qel::scene::trajectory::SceneTrianglePath *path)
{
    QWidget *dock = nullptr;
    qel::util::WorkerDelegate::invokeSync([path, &dock] { dock = (new SceneTrianglePathGUI(path))->getDock(); });
    return dock;
}

} // namespace trajectory
} // namespace gui
} // namespace qel
