#pragma once

#include "kernel/main/commands/SettingsCommand.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace main {
class ComboBoxParameterPanelFactory;
}
namespace commands {
namespace scene {

/// "measuresystem": chooses metric (1) or imperial (0) display of lengths (settings/metricsystem).
/// Bad input never reaches the settings; after a stored value "SETTINGS_CHANGED" follows
/// while the command announces. Not undoable.
class OSTREL_EXPORT SetMeasureSystem : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetMeasureSystem)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetMeasureSystem();
    ~SetMeasureSystem() override;
    void execute() override;

    static qel::main::Command *create();

private:
    qel::main::ComboBoxParameterPanelFactory *mp_PanelFactory;
};

} // namespace scene
} // namespace commands
} // namespace qel
