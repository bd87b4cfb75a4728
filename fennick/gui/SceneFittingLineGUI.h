#pragma once

#include "fennick/FennickExport.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QSlider;
class QSpinBox;

namespace qel {
namespace main {
class Event;
}
namespace scene {
namespace fittingtools {
class SceneFittingLine;
}
}
namespace gui {
namespace fittingtools {

/// Property panel of one fitting line: its length in the user's unit ("Length: %1 %2",
/// following the settings and the scene's measuring factor), the colour and the width
/// (1 to 10, slider and spin box kept equal).
///
/// Made on the application thread; it lives in a hidden dock of its own titled
/// "FittingPlane" (its parent widget). The line is not owned.
class FENNICK_EXPORT SceneFittingLineGUI : public QWidget
{
    Q_OBJECT

public:
    explicit SceneFittingLineGUI(qel::scene::fittingtools::SceneFittingLine *line);
    /// Drops the panel's event handlers.
    ~SceneFittingLineGUI() override;

    /// Rewrites the length label; from another thread it waits for the application thread.
    void updateLength(qel::main::Event *event);

public slots:
    void lineColorChanged(const QColor &color);
    void setLineWidth(int width);

private:
    qel::scene::fittingtools::SceneFittingLine *mp_Line;
    QLabel *mp_Length;
    QSlider *mp_WidthSlider;
    QSpinBox *mp_WidthSpin;
};

} // namespace fittingtools
} // namespace gui
} // namespace qel
