#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/panels/AbstractParameterSetPanel.h"

namespace qel {
namespace main {

/// Holds the panel a set's PanelFactory made. Such a panel writes its parameters as the
/// user edits, so there is nothing to refresh or confirm here.
class KERNEL_EXPORT FactoryParameterSetPanel : public AbstractParameterSetPanel
{
public:
    /// Takes over content (may be null: the panel is then empty).
    FactoryParameterSetPanel(QWidget *content, QWidget *parent = nullptr);

    void updateWidgets() override {}
    bool confirm() override { return true; }
};

} // namespace main
} // namespace qel
