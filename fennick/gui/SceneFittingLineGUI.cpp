/*
 * Shows a fitting line's length and lets the user edit its colour and width. The controls are
 * filled from the line once, during construction, and afterwards write to it through its setters;
 * only the length label is refreshed later, by two events. Those events may arrive on another
 * thread, so the refresh moves itself to the application thread. The line is held as a raw pointer
 * and has to outlive the panel.
 */
#include "fennick/gui/SceneFittingLineGUI.h"

#include "fennick/scene/SceneFittingLine.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/gui/panels/PanelSupport.h"
#include "ostrel/scene/SceneEvents.h"

#include <QBoxLayout>
#include <QDockWidget>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

namespace qel {
namespace gui {
namespace fittingtools {

SceneFittingLineGUI::SceneFittingLineGUI(qel::scene::fittingtools::SceneFittingLine *line)
    : QWidget(nullptr), mp_Line(line)
{
    // Every panel gets a dock of its own; the title is shared with the plane panel.
    QDockWidget *dock = createPanelDock(tr("FittingPlane"), Qt::LeftDockWidgetArea);
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    mp_Length = new QLabel(this);
    mp_Length->setObjectName(QStringLiteral("length"));
    layout->addWidget(mp_Length);
    updateLength(nullptr);

    auto *colourRow = new QHBoxLayout;
    colourRow->addWidget(new QLabel(tr("Line color:"), this));
    colourRow->addStretch();
    auto *swatch = new QColorFrame(line->getLineColor(), this);
    swatch->setObjectName(QStringLiteral("lineColor"));
    colourRow->addWidget(swatch);
    layout->addLayout(colourRow);
    // The lambda drops the signal's second argument, which the slot has no parameter for.
    connect(swatch, &QColorFrame::colorSelected, this, [this](const QColor &c, void *) { lineColorChanged(c); });

    auto *widthRow = new QHBoxLayout;
    widthRow->addWidget(new QLabel(tr("Line width:"), this));
    mp_WidthSlider = new QSlider(Qt::Horizontal, this);
    mp_WidthSlider->setObjectName(QStringLiteral("widthSlider"));
    mp_WidthSlider->setRange(1, 10);
    mp_WidthSpin = new QSpinBox(this);
    mp_WidthSpin->setObjectName(QStringLiteral("widthSpin"));
    mp_WidthSpin->setRange(1, 10);
    // The fraction is cut off and the controls clamp to 1 to 10, so a width of 2.7 shows as 2 and
    // one of 15 as 10. The line keeps its own value until a control is moved, because the signals
    // are connected only after this.
    const int width = int(line->getLineWidth());
    mp_WidthSlider->setValue(width);
    mp_WidthSpin->setValue(width);
    widthRow->addWidget(mp_WidthSlider);
    widthRow->addWidget(mp_WidthSpin);
    layout->addLayout(widthRow);
    // The two controls drive each other without looping, since valueChanged is emitted only on a
    // real change. Only the spin box is connected to the line, so a slider move reaches it by way
    // of the box and is written once.
    connect(mp_WidthSlider, &QSlider::valueChanged, mp_WidthSpin, &QSpinBox::setValue);
    connect(mp_WidthSpin, QOverload<int>::of(&QSpinBox::valueChanged), mp_WidthSlider, &QSlider::setValue);
    connect(mp_WidthSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &SceneFittingLineGUI::setLineWidth);
    layout->addStretch();

    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this, &SceneFittingLineGUI::updateLength);
    events->registerEventFunction(qel::events::scene::SCENE_MEASURING_CHANGED, this, &SceneFittingLineGUI::updateLength);
    dock->setWidget(this);
}

SceneFittingLineGUI::~SceneFittingLineGUI()
{
    // Both registrations made in the constructor name this object, so they must go before it does;
    // a later event would otherwise call into a destroyed panel.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void SceneFittingLineGUI::updateLength(qel::main::Event *)
{
    if (!qel::util::WorkerDelegate::isApplicationThread()) {
        // Widgets may be touched only on the application thread. The calling thread blocks until
        // the label is set, so it must not hold anything the application thread is waiting for.
        // The event is not used, hence the null.
        qel::util::WorkerDelegate::invokeSync([this] { updateLength(nullptr); });
        return;
    }
    mp_Length->setText(QStringLiteral("Length: ") + measuredLengthText(mp_Line->getLength()));
}

void SceneFittingLineGUI::lineColorChanged(const QColor &color)
{
    // An invalid colour leaves the line as it is; no change is signalled.
    if (color.isValid())
        mp_Line->setLineColor(color);
}

void SceneFittingLineGUI::setLineWidth(int width)
{
    mp_Line->setLineWidth(double(width));
}

} // namespace fittingtools
} // namespace gui
} // namespace qel
