#pragma once

#include "kernel/main/commands/SettingsCommand.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "setselectedpointradius": sets the drawn radius of selected points (settings/pointradius).
/// Bad input never reaches the settings; after a stored value "SETTINGS_CHANGED" follows
/// while the command announces. Not undoable.
class OSTREL_EXPORT SetSelectedPointRadius : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetSelectedPointRadius)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetSelectedPointRadius();
    ~SetSelectedPointRadius() override;
    void execute() override;

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
