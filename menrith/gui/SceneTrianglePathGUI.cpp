/*
 * Edits the four numbers of a triangle path through pairs of slider and number box, along with the
 * visibility and colour of the radius spheres. The number box leads: a moved slider only sets its
 * box in sliderMoved(), and the box's own signal then runs boxChanged(), which aligns the slider
 * and writes the path. Rows, mp_Boxes and mp_Sliders share the index order of the Value enum. The
 * constructor fills the widgets before connecting them, so building the panel writes nothing to
 * the path.
 */
#include "menrith/gui/SceneTrianglePathGUI.h"

#include "kernel/util/gui/QColorFrame.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "ostrel/gui/panels/PanelSupport.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace qel {
namespace gui {
namespace trajectory {

using qel::scene::trajectory::SceneTrianglePath;

namespace {

// One constraint row. Label and tool tip are kept untranslated and pass through tr() when the
// panel is built.
struct Row
{
    const char *label;
    // Upper end of the number box in its own unit; the slider ends at a hundred times this, so
    // 1000 becomes 100000 and 180 becomes 18000.
    double maximum;
    const char *toolTip;
};

// Ordered as the Value enum, because the constructor reads Rows[i] beside values[i]: a row moved
// here alone would put its label and limit on another number.
const Row Rows[] = {
    {QT_TRANSLATE_NOOP("qel::gui::trajectory::SceneTrianglePathGUI", "Radius 1:"), 1000,
     QT_TRANSLATE_NOOP("qel::gui::trajectory::SceneTrianglePathGUI",
                       "The maximal translation/rotation radius for the first joint")},
    {QT_TRANSLATE_NOOP("qel::gui::trajectory::SceneTrianglePathGUI", "Radius 2:"), 1000,
     QT_TRANSLATE_NOOP("qel::gui::trajectory::SceneTrianglePathGUI",
                       "The maximal translation/rotation radius for the second joint")},
    {QT_TRANSLATE_NOOP("qel::gui::trajectory::SceneTrianglePathGUI", "Apex angle above:"), 180,
     QT_TRANSLATE_NOOP("qel::gui::trajectory::SceneTrianglePathGUI",
                       "The apex angle from (above the triangle plane) in degree")},
    {QT_TRANSLATE_NOOP("qel::gui::trajectory::SceneTrianglePathGUI", "Apex angle below:"), 180,
     QT_TRANSLATE_NOOP("qel::gui::trajectory::SceneTrianglePathGUI",
                       "The apex angle to (below the triangle plane) in degree")},
};

/// The slider position of a number: hundredths, truncated toward zero.
int hundredths(double value)
{
    // For example 45.5 gives 4550. The largest row maximum gives 100000, well inside the range of
    // int.
    return int(value * 100);
}

} // namespace

SceneTrianglePathGUI::SceneTrianglePathGUI(SceneTrianglePath *path)
    : QWidget(nullptr), mp_Path(path), mp_RadiusVisible(new QCheckBox(tr("Radius visible"))),
      mp_Color(new QColorFrame(path->getRadiusColor())), mp_Dock(createPanelDock(tr("Trajectory Constraints"), Qt::LeftDockWidgetArea))
{
    const double values[ValueCount] = {path->getRadiusOne(), path->getRadiusTwo(), path->getApexFrom(),
                                       path->getApexTo()};
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    auto *constraints = new QGroupBox(tr("Constraints"));
    auto *constraintRows = new QVBoxLayout(constraints);
    for (int i = 0; i < ValueCount; ++i) {
        const QString toolTip = tr(Rows[i].toolTip);
        auto *box = new QDoubleSpinBox;
        box->setRange(0, Rows[i].maximum);
        box->setDecimals(2);
        box->setSingleStep(0.1);
        // The range has to stand first, since the box clamps to it: under the default maximum of
        // 99.99 a radius of 500 would be cut. A path value beyond the row's maximum shows as that
        // maximum, while the path keeps its own until the box changes.
        box->setValue(values[i]);
        box->setToolTip(toolTip);
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, int(Rows[i].maximum * 100));
        // A page step moves the number by 10.00.
        slider->setPageStep(1000);
        slider->setValue(hundredths(values[i]));
        slider->setToolTip(toolTip);
        mp_Boxes[i] = box;
        mp_Sliders[i] = slider;
        constraintRows->addWidget(new QLabel(tr(Rows[i].label)));
        auto *row = new QHBoxLayout;
        row->addWidget(slider);
        row->addWidget(box);
        constraintRows->addLayout(row);
    }
    layout->addWidget(constraints);

    auto *options = new QGroupBox(tr("Options"));
    auto *optionRows = new QVBoxLayout(options);
    mp_RadiusVisible->setToolTip(tr("If checked the radius (spheres) will been shown"));
    mp_RadiusVisible->setChecked(path->isRadiusVisible());
    // Reads the sliders, so it must follow the loop that creates and fills them.
    mp_RadiusVisible->setEnabled(mp_Sliders[RadiusOne]->value() != 0 || mp_Sliders[RadiusTwo]->value() != 0);
    optionRows->addWidget(mp_RadiusVisible);
    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(tr("Color:")));
    mp_Color->setToolTip(tr("Color of radius (spheres)"));
    colorRow->addWidget(mp_Color);
    optionRows->addLayout(colorRow);
    layout->addWidget(options);
    layout->addStretch();

    using Box = QDoubleSpinBox;
    // The slots are overloaded by type: sliders connect to the int versions, which take
    // hundredths, and boxes to the double versions, which take the number itself.
    const auto changed = QOverload<double>::of(&Box::valueChanged);
    connect(mp_Sliders[RadiusOne], &QSlider::valueChanged, this, QOverload<int>::of(&SceneTrianglePathGUI::setRadiusOne));
    connect(mp_Sliders[RadiusTwo], &QSlider::valueChanged, this, QOverload<int>::of(&SceneTrianglePathGUI::setRadiusTwo));
    connect(mp_Sliders[ApexFrom], &QSlider::valueChanged, this, QOverload<int>::of(&SceneTrianglePathGUI::setApexFrom));
    connect(mp_Sliders[ApexTo], &QSlider::valueChanged, this, QOverload<int>::of(&SceneTrianglePathGUI::setApexTo));
    connect(mp_Boxes[RadiusOne], changed, this, QOverload<double>::of(&SceneTrianglePathGUI::setRadiusOne));
    connect(mp_Boxes[RadiusTwo], changed, this, QOverload<double>::of(&SceneTrianglePathGUI::setRadiusTwo));
    connect(mp_Boxes[ApexFrom], changed, this, QOverload<double>::of(&SceneTrianglePathGUI::setApexFrom));
    connect(mp_Boxes[ApexTo], changed, this, QOverload<double>::of(&SceneTrianglePathGUI::setApexTo));
    connect(mp_RadiusVisible, &QCheckBox::toggled, this, &SceneTrianglePathGUI::setRadiusIsVisible);
    connect(mp_Color, &QColorFrame::colorSelected, this, &SceneTrianglePathGUI::setRadiusColorQColor);

    mp_Dock->setWidget(this);
}

void SceneTrianglePathGUI::sliderMoved(int value, int slider)
{
    // A slider at 1250 sets the box to 12.5, whose signal then runs boxChanged(). The box rounds
    // to two decimals, which removes the small error of the float division. If the box already
    // shows the number it sends no signal, and the path is not written.
    mp_Boxes[slider]->setValue(double(float(value) / 100.0f));
}

void SceneTrianglePathGUI::boxChanged(int value, double number)
{
    {
        // Without the blocker the slider's signal would call sliderMoved(), which would set the
        // box again from the truncated hundredths while its change is still being handled.
        const QSignalBlocker blocker(mp_Sliders[value]);
        mp_Sliders[value]->setValue(hundredths(number));
    }
    switch (value) {
    case RadiusOne:
        mp_Path->setRadiusOne(number);
        break;
    case RadiusTwo:
        mp_Path->setRadiusTwo(number);
        break;
    case ApexFrom:
        mp_Path->setApexFrom(number);
        break;
    default:
        mp_Path->setApexTo(number);
        break;
    }
    // Only the enabled state follows the radii. With both at zero the check box is greyed, but its
    // check mark and the path's visible flag stay as they were.
    if (value == RadiusOne || value == RadiusTwo)
        mp_RadiusVisible->setEnabled(mp_Sliders[RadiusOne]->value() != 0 || mp_Sliders[RadiusTwo]->value() != 0);
}

// Meant for the box's signal: a direct call moves the slider and writes the path but leaves the
// box showing its old number.
void SceneTrianglePathGUI::setRadiusOne(double value)
{
    boxChanged(RadiusOne, value);
}

// The argument's type decides its unit: setRadiusOne(5) means 0.05, while setRadiusOne(5.0) means
// 5. The same holds for the other three pairs.
void SceneTrianglePathGUI::setRadiusOne(int value)
{
    sliderMoved(value, RadiusOne);
}

void SceneTrianglePathGUI::setRadiusTwo(double value)
{
    boxChanged(RadiusTwo, value);
}

void SceneTrianglePathGUI::setRadiusTwo(int value)
{
    sliderMoved(value, RadiusTwo);
}

void SceneTrianglePathGUI::setApexFrom(double value)
{
    boxChanged(ApexFrom, value);
}

void SceneTrianglePathGUI::setApexFrom(int value)
{
    sliderMoved(value, ApexFrom);
}

void SceneTrianglePathGUI::setApexTo(double value)
{
    boxChanged(ApexTo, value);
}

void SceneTrianglePathGUI::setApexTo(int value)
{
    sliderMoved(value, ApexTo);
}

void SceneTrianglePathGUI::setRadiusIsVisible(bool visible)
{
    mp_Path->setRadiusVisible(visible);
}

// The unnamed pointer is there to match the parameters of colorSelected; it is not used.
void SceneTrianglePathGUI::setRadiusColorQColor(QColor color, void *)
{
    mp_Path->setRadiusColor(color);
}

} // namespace trajectory
} // namespace gui
} // namespace qel
