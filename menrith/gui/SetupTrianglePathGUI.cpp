/*
 * Sets up the base window for triangles: their types, events and commands, and access to the
 * advanced result. Start passes only lambda to the handler, as there is no element to choose here.
 * Locking hangs on refresh(), which asks the handler whether a calculation is running, so a
 * finished run unlocks the window only at the next refresh.
 */
#include "menrith/gui/SetupTrianglePathGUI.h"

#include "kernel/util/Logger.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"

namespace qel {
namespace gui {
namespace trajectory {

using qel::trajectory::AdvancedTrajectoryInfo;
using qel::trajectory::TrajectoryHandler;

namespace {
const char *const Category = "trajectorygui";

AdvancedTrajectoryInfo *result()
{
    return TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo();
}

quint64 steps(const AdvancedTrajectoryInfo &result)
{
    return result.stepCount();
}
} // namespace

SetupTrianglePathGUI::SetupTrianglePathGUI(const ScenePointer &scene, QWidget *parent)
    : PathSetupWindow(scene,
                      Kind{qel::scene::trajectory::SceneTriangle::TypeName,
                           qel::scene::trajectory::SceneTrianglePath::TypeName,
                           qel::events::trajectory::ADVANCEDPOINTS_CHANGED,
                           qel::events::trajectory::ADVANCEDPOSITION_CHANGED,
                           {QStringLiteral("hidesceneelement"), QStringLiteral("removesceneelement"),
                            QStringLiteral("translate"), QStringLiteral("rotate")},
                           accessTo(&result, &steps)},
                      parent)
{
    // Called here and not in the base constructor, where virtual calls would not yet reach the
    // overrides of this class.
    start();
    // Nothing but a refresh enables Start, and none need come before the user presses it:
    // the window starts refreshed.
    refresh();
}

void SetupTrianglePathGUI::reportDuplicate()
{
    QEL_LOG(qel::log::Error, Category, "Element already has an item!");
}

void SetupTrianglePathGUI::refresh()
{
    const bool running = TrajectoryHandler::getInstance()->isTrajectoryCalculationInProgress();
    setEnabled(!running);
    // The selection is dropped before the base refresh, which therefore runs without a current
    // item during a calculation.
    if (running)
        getList()->setCurrentItem(nullptr);
    PathSetupWindow::refresh();
}

QString SetupTrianglePathGUI::startRun(double lambda)
{
    TrajectoryHandler::getInstance()->startAdvancedTrajectory(lambda);
    // Empty because there is nothing to tell the user; this window does not check the path itself.
    return QString();
}

} // namespace trajectory
} // namespace gui
} // namespace qel
