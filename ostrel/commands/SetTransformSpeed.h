#pragma once

#include "kernel/main/commands/SettingsCommand.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "settransformspeed": sets the mouse speeds of interactive transforms (settings/wheelspeed, settings/leftrightspeed, settings/rightspeed, settings/midspeed).
/// Bad input never reaches the settings; after a stored value "SETTINGS_CHANGED" follows
/// while the command announces. Not undoable.
class OSTREL_EXPORT SetTransformSpeed : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetTransformSpeed)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetTransformSpeed();
    ~SetTransformSpeed() override;
    void execute() override;

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
