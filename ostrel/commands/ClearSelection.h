#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "clearselection": clears the face selection of every mesh model of the global scene
/// and lets the views repaint once. No parameters; always enabled.
class OSTREL_EXPORT ClearSelection : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(ClearSelection)

public:
    static const char *const CommandName;
    static bool m_registered;

    ClearSelection();
    void execute() override;

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
