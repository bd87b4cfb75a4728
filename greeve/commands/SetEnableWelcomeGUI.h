#pragma once

#include "greeve/GreeveExport.h"

#include "kernel/main/commands/SettingsCommand.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace welcome {

/// "setenablewelcomegui": stores "settings/donotshowwelcome". Despite its name, 1 hides
/// the welcome window at the next start and 0 shows it again.
class GREEVE_EXPORT SetEnableWelcomeGUI : public qel::main::SettingsCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetEnableWelcomeGUI)

public:
    static const QString CommandName;
    static bool m_Registered;

    SetEnableWelcomeGUI();
    ~SetEnableWelcomeGUI() override;

    void execute() override;

    static qel::main::Command *create();
};

} // namespace welcome
} // namespace commands
} // namespace qel
