#pragma once

#include "menrith/MenrithExport.h"

#include <QColor>
#include <QWidget>

class QCheckBox;
class QDockWidget;
class QDoubleSpinBox;
class QSlider;

namespace qel {
namespace scene {
namespace trajectory {
class SceneTrianglePath;
}
}
namespace gui {
class QColorFrame;
namespace trajectory {

/// The property panel of a triangle path ("Trajectory Constraints", a dock of its own at the
/// left, hidden until the scene tree opens it): the two joint radii and the two apex angles,
/// each with a slider counting hundredths and a number box, whether the radius spheres are
/// drawn and their colour. Every change goes to the element at once. The panel does not
/// follow changes made elsewhere. Application thread; made by the element, which deletes the
/// dock with itself.
class MENRITH_EXPORT SceneTrianglePathGUI : public QWidget
{
    Q_OBJECT
public:
    explicit SceneTrianglePathGUI(qel::scene::trajectory::SceneTrianglePath *path);

    QDockWidget *getDock() const { return mp_Dock; }
    /// The number boxes and sliders in the order radius one, radius two, apex above, below.
    QDoubleSpinBox *getBox(int value) const { return mp_Boxes[value]; }
    QSlider *getSlider(int value) const { return mp_Sliders[value]; }
    QCheckBox *getVisibleBox() const { return mp_RadiusVisible; }
    QColorFrame *getColorFrame() const { return mp_Color; }

public slots:
    void setRadiusOne(double value);
    void setRadiusOne(int value);
    void setRadiusTwo(double value);
    void setRadiusTwo(int value);
    void setApexFrom(double value);
    void setApexFrom(int value);
    void setApexTo(double value);
    void setApexTo(int value);
    void setRadiusIsVisible(bool visible);
    void setRadiusColorQColor(QColor color, void *data);

private:
    enum Value { RadiusOne = 0, RadiusTwo = 1, ApexFrom = 2, ApexTo = 3, ValueCount = 4 };
    /// Slider moved: the box shows the slider's hundredths.
    void sliderMoved(int value, int slider);
    /// Box changed: the slider follows quietly, then the element gets the value.
    void boxChanged(int value, double number);

    qel::scene::trajectory::SceneTrianglePath *mp_Path;
    QDoubleSpinBox *mp_Boxes[ValueCount];
    QSlider *mp_Sliders[ValueCount];
    QCheckBox *mp_RadiusVisible;
    QColorFrame *mp_Color;
    QDockWidget *mp_Dock;
};

} // namespace trajectory
} // namespace gui
} // namespace qel
