#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/panels/AbstractParameterSetPanel.h"

#include <QList>

namespace qel {
namespace main {

class ParameterPanel;
class ParameterSet;

/// The editing panel of a parameter set: one row per parameter with its name and the
/// panel its factory makes (or the default panel), named after the parameter. Below a
/// panel its help text shows as a hint (object name "<parameter>Hint") where it says more
/// than the name: what a value such as 0 means, the unit, the range.
class KERNEL_EXPORT ParameterSetPanel : public AbstractParameterSetPanel
{
    Q_OBJECT
public:
    explicit ParameterSetPanel(ParameterSet *set, QWidget *parent = nullptr);

    void updateWidgets() override;
    /// Writes every panel's entry into its parameter; false (the rest still written)
    /// when one cannot be applied.
    bool confirm() override;
    const QList<ParameterPanel *> &getPanels() const { return m_Panels; }

    /// The hint a parameter's help text gives, or nothing where it only repeats the name
    /// or is the placeholder "noDesc".
    static QString hintOf(const QString &name, const QString &description);

private:
    QList<ParameterPanel *> m_Panels;
};

} // namespace main
} // namespace qel
