#pragma once

#include "caldrum/CaldrumExport.h"

#include "kernel/main/commands/SettingsCommand.h"

#include <QCoreApplication>
#include <QString>

namespace vyr {
namespace commands {
namespace support {

/// "setenableupdatecheck": switches the daily update check at start-up on (1) or off (0)
/// ("settings/updatecheck"). "updatecheck" run by hand works either way.
class CALDRUM_EXPORT SetEnableUpdateCheck : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetEnableUpdateCheck)

public:
    static const QString CommandName;
    static bool m_Registered;

    SetEnableUpdateCheck();
    ~SetEnableUpdateCheck() override;

    void execute() override;

    static qel::main::Command *create();
};

} // namespace support
} // namespace commands
} // namespace vyr
