#pragma once

#include "menrith/gui/PathSetupWindow.h"

namespace qel {
namespace gui {
namespace trajectory {

/// The window of the dock "Advanced collisionpath": the triangles of the scene's triangle
/// path ("SceneTrianglePath") in their order, lambda, Start and the slider over the advanced
/// result's time steps. No chooser: the path's parent is what the run moves. The whole
/// window is disabled while a run is calculated.
class MENRITH_EXPORT SetupTrianglePathGUI : public PathSetupWindow
{
    Q_OBJECT
public:
    explicit SetupTrianglePathGUI(const ScenePointer &scene, QWidget *parent = nullptr);

protected:
    QString startRun(double lambda) override;
    void reportDuplicate() override;
    void refresh() override;
};

} // namespace trajectory
} // namespace gui
} // namespace qel
