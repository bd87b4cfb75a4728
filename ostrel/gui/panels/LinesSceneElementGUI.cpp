/*
 * Builds the small editor for one line element and wires it to the element's setters. A colour
 * swatch and a coupled slider and spin box are filled from the element first and connected
 * afterwards, so later user input flows through the two slots into the element. Nothing flows back
 * from the element to the controls.
 */
#include "ostrel/gui/panels/LinesSceneElementGUI.h"

#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/gui/panels/PanelSupport.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qel {
namespace gui {

LinesSceneElementGUI::LinesSceneElementGUI(qel::scene::LinesSceneElement *line) : QWidget(nullptr), mp_Line(line)
{
    QDockWidget *dock = createPanelDock(QStringLiteral("Lines"), Qt::LeftDockWidgetArea);

    auto *layout = new QVBoxLayout(this);
    layout->setDirection(QBoxLayout::TopToBottom);

    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(new QLabel(tr("Color:"), this));
    colorRow->addStretch();
    auto *swatch = new QColorFrame(mp_Line->getColor(), this);
    colorRow->addWidget(swatch);
    layout->addLayout(colorRow);

    auto *widthRow = new QHBoxLayout;
    widthRow->addWidget(new QLabel(tr("Line width:"), this));
    auto *slider = new QSlider(Qt::Horizontal, this);
    auto *spinBox = new QSpinBox(this);
    // The cast drops the fraction and the ranges then clamp: a width of 2.7 shows as 2, one of 20
    // as 10. The element keeps its own value until the user changes the control, since nothing is
    // connected yet.
    const int width = int(mp_Line->getWidth());
    slider->setRange(1, 10);
    slider->setValue(width);
    spinBox->setRange(1, 10);
    spinBox->setValue(width);
    widthRow->addWidget(slider);
    widthRow->addWidget(spinBox);
    layout->addLayout(widthRow);
    layout->addStretch();

    connect(swatch, &QColorFrame::colorSelected, this, &LinesSceneElementGUI::colorChanged);
    // The two controls set each other, and the loop ends because Qt emits valueChanged only on a
    // real change. Dragging from 3 to 5 sets the spin box to 5, whose signal calls
    // lineWidthChanged(5) once.
    connect(slider, &QSlider::valueChanged, spinBox, &QSpinBox::setValue);
    connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &LinesSceneElementGUI::lineWidthChanged);

    // Reparents the panel, created without a parent, to the dock, which deletes it from then on.
    dock->setWidget(this);
}

LinesSceneElementGUI::~LinesSceneElementGUI() = default;

void LinesSceneElementGUI::colorChanged(const QColor &color)
{
    mp_Line->setColor(color);
}

void LinesSceneElementGUI::lineWidthChanged(int width)
{
    mp_Line->setWidth(double(width));
}

} // namespace gui
} // namespace qel
