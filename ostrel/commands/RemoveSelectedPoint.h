#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "removeselectedpoint": removes the global scene's selected point at a 0-based index.
/// Removal is not undoable.
class OSTREL_EXPORT RemoveSelectedPoint : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(RemoveSelectedPoint)

public:
    static const char *const CommandName;
    static bool m_registered;

    RemoveSelectedPoint();
    void execute() override;

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
