#pragma once

#include "fennick/FennickExport.h"

#include <QColor>
#include <QWidget>

namespace qel {
namespace scene {
namespace fittingtools {
class SceneFittingPlane;
}
}
namespace gui {
namespace fittingtools {

/// Property panel of one fitting plane: plane and area colours, "Show plane", "Show
/// area", "Inverted" and left or right alignment. Each control writes straight into the
/// plane through its setters; the panel reads the plane only while it is built.
///
/// Made on the application thread; it lives in a hidden dock of its own titled
/// "FittingPlane" (its parent widget), which owns it. The plane is not owned.
class FENNICK_EXPORT SceneFittingPlaneGUI : public QWidget
{
    Q_OBJECT

public:
    explicit SceneFittingPlaneGUI(qel::scene::fittingtools::SceneFittingPlane *plane);
    ~SceneFittingPlaneGUI() override;

public slots:
    void planeColorChanged(const QColor &color);
    void areaColorChanged(const QColor &color);
    void showPlane(int state);
    void showArea(int state);
    void setInverted(int state);
    void alignChanged(int id);

private:
    qel::scene::fittingtools::SceneFittingPlane *mp_Plane;
};

} // namespace fittingtools
} // namespace gui
} // namespace qel
