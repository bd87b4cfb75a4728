#pragma once

#include "menrith/MenrithExport.h"
#include "ostrel/gui/commands/DockCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace trajectory {

/// "setuppath": toggles the dock "Collisionpath" (the simple path's set-up window) at the
/// bottom of the main window, tabbed with the scene tree; showing it selects the simple mode.
/// The menu entry is checked while the dock is shown.
class MENRITH_EXPORT SetupPath : public qel::commands::scene::DockCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetupPath)

public:
    static const char *const CommandName;
    static bool m_Registered;

    SetupPath();
    static qel::main::Command *create();
    void execute() override;
};

/// "setuptrianglepath": the same for the dock "Advanced collisionpath" (the triangle path's
/// set-up window); showing it selects the advanced mode.
class MENRITH_EXPORT SetupTrianglePath : public qel::commands::scene::DockCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetupTrianglePath)

public:
    static const char *const CommandName;
    static bool m_Registered;

    SetupTrianglePath();
    static qel::main::Command *create();
    void execute() override;
};

/// Deletes both docks when they were made (application thread). The module calls it when it
/// ends, before the controller the windows read goes.
MENRITH_EXPORT void releasePathSetupDocks();

} // namespace trajectory
} // namespace commands
} // namespace qel
