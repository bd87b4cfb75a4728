#pragma once

#include "dunmire/DunmireExport.h"
#include "ostrel/gui/commands/DockCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace indentation {

/// "showgridjobs": toggles the dock "Gridjobs" with the project's indentation jobs at the
/// bottom of the main window. The dock is made hidden with the registered command (one for
/// the process, owned by the main window); the menu entry is checked while it is shown,
/// however it was shown or closed.
class DUNMIRE_EXPORT ShowGridJobs : public qel::commands::scene::DockCommand
{
    Q_DECLARE_TR_FUNCTIONS(ShowGridJobs)

public:
    static const char *const CommandName;

    ShowGridJobs();
    /// The command, with the dock made at once on the application thread.
    static qel::main::Command *create();
};

/// Deletes the dock when it was made (application thread). The module calls it when it
/// ends, before the job store the list reads goes.
DUNMIRE_EXPORT void releaseGridJobsDock();

} // namespace indentation
} // namespace commands
} // namespace qel
