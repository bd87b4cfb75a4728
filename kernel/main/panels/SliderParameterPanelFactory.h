#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/panels/ParameterPanelFactory.h"

#include <functional>

class QLabel;
class QSlider;

namespace qel {
namespace main {

/// A slider for a whole-number parameter, with the value shown beside it.
class KERNEL_EXPORT SliderParameterPanel : public ParameterPanel
{
    Q_OBJECT
public:
    /// Takes the slider over (it becomes a child of the panel).
    SliderParameterPanel(AbstractParameter *parameter, QSlider *slider, QWidget *parent = nullptr);

    bool confirmParameter() override;
    bool setParameter() override;
    QWidget *getEditorWidget() const override;
    void updateWidget() override;

private:
    QSlider *mp_Slider;
    QLabel *mp_Value;
};

/// Makes slider panels: from a range and a step, or from a function that builds the
/// slider (which may set range and position as it likes).
class KERNEL_EXPORT SliderParameterPanelFactory : public ParameterPanelFactory
{
public:
    using SliderFunction = std::function<QSlider *()>;

    SliderParameterPanelFactory(int minimum, int maximum, int step = 1);
    explicit SliderParameterPanelFactory(SliderFunction function);
    ~SliderParameterPanelFactory() override;

    ParameterPanel *createPanel(AbstractParameter *parameter) override;

private:
    int m_Minimum = 0;
    int m_Maximum = 100;
    int m_Step = 1;
    SliderFunction m_Function;
};

} // namespace main
} // namespace qel
