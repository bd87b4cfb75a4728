#include "kernel/main/panels/ParameterSetPanel.h"

#include "kernel/main/panels/ParameterPanelFactory.h"
#include "kernel/main/parameters/ParameterSet.h"

#include <QFormLayout>
#include <QLabel>

namespace qel {
namespace main {

ParameterSetPanel::ParameterSetPanel(ParameterSet *set, QWidget *parent) : AbstractParameterSetPanel(parent)
{
    auto *layout = new QFormLayout(this);
    if (!set)
        return;
    for (AbstractParameter *parameter : set->getParameterList()) {
        ParameterPanel *panel = DefaultParameterPanelFactory::panelFor(parameter);
        panel->setParent(this);
        auto *label = new QLabel(parameter->getParameterName(), this);
        label->setToolTip(parameter->getDescription());
        layout->addRow(label, panel);
        m_Panels.append(panel);
    }
}

void ParameterSetPanel::updateWidgets()
{
    for (ParameterPanel *panel : qAsConst(m_Panels))
        panel->updateWidget();
}

bool ParameterSetPanel::confirm()
{
    bool ok = true;
    for (ParameterPanel *panel : qAsConst(m_Panels)) {
        if (!panel->setParameter())
            ok = false;
    }
    return ok;
}

} // namespace main
} // namespace qel
