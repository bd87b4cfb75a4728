#pragma once

#include "ostrel/gui/commands/DockCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "setuppoints": toggles the "Setup Points" dock (the list of picked points of the global
/// scene) at the bottom of the main window, tabbed with "Setup Lines".
class OSTREL_EXPORT SetupPoints : public DockCommand
{
    Q_DECLARE_TR_FUNCTIONS(SetupPoints)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetupPoints();

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
