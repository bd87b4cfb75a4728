#pragma once

#include "ostrel/gui/commands/DockCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "showsimplecontrols": toggles the "Simple Controls" dock (moving and rotating the
/// focused element by buttons) at the right of the main window. It has no action, so
/// nothing mirrors the dock's visibility.
class OSTREL_EXPORT ShowSimpleControls : public DockCommand
{
    Q_DECLARE_TR_FUNCTIONS(ShowSimpleControls)

public:
    static const char *const CommandName;
    static bool m_registered;

    ShowSimpleControls();

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
