#pragma once

#include "fennick/FennickExport.h"

#include "kernel/util/VyrPointer.h"
#include "ostrel/scene/SceneElement.h"

#include <QWidget>

class QDoubleSpinBox;
class QSlider;

namespace qel {
namespace scene {
class Scene;
}
namespace gui {
namespace fittingtools {

/// The "Fit to line" dialog: a slider (hundredths of a degree) and a spin box turn the
/// preview plane about the segment between the two picked points by 0 to 180 degrees; OK
/// runs "fittoline(name,[a,b,n])", Abort runs nothing.
///
/// While the dialog exists the global scene's structure is locked; its destruction, by
/// either button or any other way, unlocks it and removes the preview plane (at once, or
/// once the computations and reports that hold the scene then have ended). Application
/// thread only.
class FENNICK_EXPORT FitToLineGUI : public QWidget
{
    Q_OBJECT

public:
    explicit FitToLineGUI(const qel::scene::SceneElement::Handle &plane);
    ~FitToLineGUI() override;

    /// The script line OK runs.
    QString scriptLine() const;

public slots:
    void degreeChanged(int value);
    void degreeChanged(double value);
    void startFitToLine();
    void abortFitToLine();

private:
    void closeWindow();

    qel::scene::SceneElement::Handle mp_Plane;
    qel::util::VyrPointer<qel::scene::Scene> mp_Scene;
    QSlider *mp_Slider;
    QDoubleSpinBox *mp_Spin;
};

} // namespace fittingtools
} // namespace gui
} // namespace qel
