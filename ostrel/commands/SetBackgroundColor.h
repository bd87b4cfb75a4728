#pragma once

#include "kernel/main/commands/SettingsCommand.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace main {
class QColorParameterPanelFactory;
}
namespace commands {
namespace scene {

/// "setbackgroundcolor": sets the background colour of the scene views (settings/scenedefaultbackgroundcolor).
/// Bad input never reaches the settings; after a stored value "SETTINGS_CHANGED" follows
/// while the command announces. Not undoable.
class OSTREL_EXPORT SetBackgroundColor : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetBackgroundColor)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetBackgroundColor();
    ~SetBackgroundColor() override;
    void execute() override;

    static qel::main::Command *create();

private:
    qel::main::QColorParameterPanelFactory *mp_PanelFactory;
};

} // namespace scene
} // namespace commands
} // namespace qel
