#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "setlinecolor": gives a line element a colour from three fractions 0 to 1 (the line
/// set-up panel scripts it). Not undoable.
class OSTREL_EXPORT SetLineColor : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(SetLineColor)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetLineColor();
    void execute() override;

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
