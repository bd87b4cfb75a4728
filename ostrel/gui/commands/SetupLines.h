#pragma once

#include "ostrel/gui/commands/DockCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "setuplines": toggles the "Setup Lines" dock (the list of line elements of the global
/// scene) at the bottom of the main window, tabbed with "Setup Points".
class OSTREL_EXPORT SetupLines : public DockCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetupLines)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetupLines();

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
