#pragma once

#include "ostrel/gui/commands/DockCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "viewscenetree": shows the "Scene Tree" dock at the bottom of the main window (it
/// never hides it). The one tree on the global scene is made with the first instance.
class OSTREL_EXPORT ViewSceneTree : public DockCommand
{
    Q_DECLARE_TR_FUNCTIONS(ViewSceneTree)

public:
    static const char *const CommandName;
    static bool m_registered;

    ViewSceneTree();

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
