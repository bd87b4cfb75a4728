#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/commands/SettingsCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace indentation {

/// "setnetworksettings(listen, port, [clients], service discovery, simplify client list)":
/// stores the five network settings of shared indentation jobs in the application settings
/// and announces the change, on which the grid-job manager starts, moves or stops its
/// listener and service discovery. A port of 0 or above 65535 is refused and nothing is
/// stored. The form shows the stored values.
class DUNMIRE_EXPORT SetNetworkSettings : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetNetworkSettings)

public:
    static const QString CommandName; ///< "setnetworksettings"

    SetNetworkSettings();
    ~SetNetworkSettings() override;

    /// Refusals throw qel::Exception with the reason (also logged), so script lines fail.
    void execute() override;
    static qel::main::Command *create();
};

} // namespace indentation
} // namespace commands
} // namespace qel
