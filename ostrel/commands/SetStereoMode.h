#pragma once

#include "kernel/main/commands/SettingsCommand.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace main {
class ComboBoxParameterPanelFactory;
class SliderParameterPanelFactory;
}
namespace commands {
namespace scene {

/// "setstereomode": sets the stereo mode (0 none, 1 red/cyan, 2 red/blue) and the disparity of the views (settings/stereomode, settings/stereodisparity).
/// Bad input never reaches the settings; after a stored value "SETTINGS_CHANGED" follows
/// while the command announces. Not undoable.
class OSTREL_EXPORT SetStereoMode : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetStereoMode)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetStereoMode();
    ~SetStereoMode() override;
    void execute() override;

    static qel::main::Command *create();

private:
    qel::main::ComboBoxParameterPanelFactory *mp_ModePanelFactory;
    qel::main::SliderParameterPanelFactory *mp_DisparityPanelFactory;
};

} // namespace scene
} // namespace commands
} // namespace qel
