/*
 * Edits a whole-number parameter with a slider and a number label. The factory gets a slider from
 * its function, or builds one from its range and step, and hands it to a panel. The panel moves
 * the slider to the current text and writes the position back as decimal text, so the parameter's
 * own converter decides whether to accept it.
 */
#include "kernel/main/panels/SliderParameterPanelFactory.h"

#include "kernel/main/parameters/AbstractParameter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

namespace qel {
namespace main {

SliderParameterPanel::SliderParameterPanel(AbstractParameter *parameter, QSlider *slider, QWidget *parent)
    : ParameterPanel(parameter, parent), mp_Slider(slider ? slider : new QSlider(Qt::Horizontal)),
      mp_Value(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mp_Slider->setParent(this);
    layout->addWidget(mp_Slider, 1);
    layout->addWidget(mp_Value);
    mp_Value->setMinimumWidth(mp_Value->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    connect(mp_Slider, &QSlider::valueChanged, mp_Value, [this](int value) { mp_Value->setNum(value); });
    connect(mp_Slider, &QSlider::sliderReleased, this, [this] { emit editingFinished(mp_Parameter); });
    // A slider the function built keeps its position unless the parameter has a value.
    if (parameter && (parameter->hasValue() || !parameter->getDefaultParameterForDefaultGUI().isEmpty() || !slider))
        updateWidget();
    mp_Value->setNum(mp_Slider->value());
}

bool SliderParameterPanel::confirmParameter()
{
    return mp_Parameter && mp_Parameter->isCastable(QString::number(mp_Slider->value()));
}

bool SliderParameterPanel::setParameter()
{
    // The check comes first because Parameter<T>::castString can succeed on a refused text and
    // leave no value; this way a refused position keeps the old value.
    return confirmParameter() && mp_Parameter->castString(QString::number(mp_Slider->value()));
}

QWidget *SliderParameterPanel::getEditorWidget() const { return mp_Slider; }

void SliderParameterPanel::updateWidget()
{
    bool ok = false;
    const double value = currentText().toDouble(&ok);
    // Fractions are cut toward zero, so "7.9" gives 7, and QSlider clamps the result to its range.
    // Text that is not a number leaves the position alone.
    if (ok)
        mp_Slider->setValue(static_cast<int>(value));
    // QSlider emits valueChanged only on a real change, so the label is set here as well.
    mp_Value->setNum(mp_Slider->value());
}

// A low maximum is raised, not swapped: (10, 5, 0) gives the range 10 to 10 with step 1.
SliderParameterPanelFactory::SliderParameterPanelFactory(int minimum, int maximum, int step)
    : m_Minimum(minimum), m_Maximum(qMax(minimum, maximum)), m_Step(qMax(1, step))
{
}

SliderParameterPanelFactory::SliderParameterPanelFactory(SliderFunction function) : m_Function(std::move(function))
{
}

SliderParameterPanelFactory::~SliderParameterPanelFactory() = default;

ParameterPanel *SliderParameterPanelFactory::createPanel(AbstractParameter *parameter)
{
    QSlider *slider = m_Function ? m_Function() : nullptr;
    if (!slider) {
        slider = new QSlider(Qt::Horizontal);
        slider->setRange(m_Minimum, m_Maximum);
        slider->setSingleStep(m_Step);
        slider->setPageStep(m_Step);
    }
    auto *panel = new SliderParameterPanel(parameter, slider);
    registerPanel(panel);
    return panel;
}

} // namespace main
} // namespace qel
