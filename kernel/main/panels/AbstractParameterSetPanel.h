#pragma once

#include "kernel/KernelExport.h"

#include <QWidget>

namespace qel {
namespace main {

class ParameterSet;

/// The editing panel of a parameter set, as the main window's panel factories build it.
/// ParameterSet reaches its panel only through this interface.
class KERNEL_EXPORT AbstractParameterSetPanel : public QWidget
{
public:
    explicit AbstractParameterSetPanel(QWidget *parent = nullptr) : QWidget(parent) {}
    ~AbstractParameterSetPanel() override = default;

    /// Shows the parameters' current values (or their GUI defaults).
    virtual void updateWidgets() = 0;
    /// Writes the edited values into the parameters; false when an entry cannot be applied.
    virtual bool confirm() = 0;
};

} // namespace main
} // namespace qel
