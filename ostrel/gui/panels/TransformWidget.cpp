/*
 * Puts four sliders in a form and turns a slider's movement into text written to one parameter of
 * a ParameterSet. The constructor fills the sliders and the parameters from the settings; after
 * that, every slot passes its fixed index to write(), which looks the parameter up again on each
 * call.
 */
#include "ostrel/gui/panels/TransformWidget.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/util/Logger.h"

#include <QFormLayout>
#include <QSettings>
#include <QSlider>

namespace qel {
namespace gui {

TransformWidget::TransformWidget(qel::main::ParameterSet *parameters) : QWidget(nullptr), mp_Parameters(parameters)
{
    // The position in both arrays is also the parameter index, so their order must agree with the
    // indices in the slots: entry 2 is read from "settings/rightspeed" and handled by right(),
    // which writes parameter 2.
    static const char *const keys[4] = {"settings/wheelspeed", "settings/leftrightspeed", "settings/rightspeed",
                                        "settings/midspeed"};
    static void (TransformWidget::*const handlers[4])(int) = {&TransformWidget::wheel, &TransformWidget::leftright,
                                                            &TransformWidget::right, &TransformWidget::mid};
    auto *layout = new QFormLayout(this);
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    QSlider *sliders[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        // A missing key gives 100. Stored text that is no number gives 0, which the slider shows
        // as 1.
        const int stored = settings->value(QLatin1String(keys[i]), 100).toInt();
        auto *slider = new QSlider(Qt::Horizontal, this);
        slider->setRange(1, 200);
        slider->setValue(stored);
        // The parameter gets the stored value itself, even when the slider clamps it.
        write(i, stored);
        qel::main::AbstractParameter *parameter = mp_Parameters ? mp_Parameters->getParameter(i) : nullptr;
        layout->addRow(parameter ? parameter->getParameterName() : QString(), slider);
        sliders[i] = slider;
    }
    // Connected after the loop, so the setValue() calls above run no slot.
    for (size_t i = 0; i < 4; ++i)
        connect(sliders[i], &QSlider::valueChanged, this, handlers[i]);
}

void TransformWidget::write(size_t index, int value)
{
    qel::main::AbstractParameter *parameter = mp_Parameters ? mp_Parameters->getParameter(index) : nullptr;
    // Covers a null set as well as a set with too few parameters; the value is then dropped.
    if (!parameter) {
        QEL_LOG(2000, "Scene", "The transform speed set has no parameter %d", int(index));
        return;
    }
    parameter->castString(QStringLiteral("%1").arg(value));
}

void TransformWidget::wheel(int value)
{
    write(0, value);
}

void TransformWidget::leftright(int value)
{
    write(1, value);
}

void TransformWidget::right(int value)
{
    write(2, value);
}

void TransformWidget::mid(int value)
{
    write(3, value);
}

} // namespace gui
} // namespace qel
