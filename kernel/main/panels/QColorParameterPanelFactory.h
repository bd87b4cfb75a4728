#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/panels/ParameterPanelFactory.h"

namespace qel {
namespace gui {
class QColorFrame;
}
namespace main {

/// A colour swatch for a colour parameter; the parameter's converter gives the text.
class KERNEL_EXPORT QColorParameterPanel : public ParameterPanel
{
    Q_OBJECT
public:
    explicit QColorParameterPanel(AbstractParameter *parameter, QWidget *parent = nullptr);

    bool confirmParameter() override;
    bool setParameter() override;
    QWidget *getEditorWidget() const override;
    void updateWidget() override;

    gui::QColorFrame *getColorFrame() const { return mp_Frame; }

private:
    /// The swatch's colour in the parameter's text form, or empty when not convertible.
    QString colourText() const;

    gui::QColorFrame *mp_Frame;
    bool m_Chosen = false;
};

class KERNEL_EXPORT QColorParameterPanelFactory : public ParameterPanelFactory
{
public:
    QColorParameterPanelFactory();
    ~QColorParameterPanelFactory() override;
    ParameterPanel *createPanel(AbstractParameter *parameter) override;
};

} // namespace main
} // namespace qel
