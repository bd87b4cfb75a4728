#pragma once

#include "greeve/GreeveExport.h"

#include "kernel/main/commands/Command.h"

#include <QString>
#include <QStringList>

namespace qel {
namespace commands {
namespace welcome {

/// "showwelcomegui": opens the welcome window, unless "settings/donotshowwelcome" is set
/// or the program was given arguments. The window is made on the application thread,
/// whichever thread runs the command; without a screen nothing is shown (logged), so an
/// unattended start never faces an application-modal window.
class GREEVE_EXPORT ShowWelcomeGUI : public qel::main::Command
{
public:
    static const QString CommandName;
    static bool m_Registered;

    ShowWelcomeGUI();
    ~ShowWelcomeGUI() override;

    void execute() override;

    /// Whether the program arguments leave the window to be shown: none besides the
    /// program's own path (compared as absolute paths in lower case).
    static bool startedWithoutArguments(const QStringList &arguments, const QString &applicationFilePath);

    static qel::main::Command *create();
};

} // namespace welcome
} // namespace commands
} // namespace qel
