#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "addselectionplane": adds a selection plane to the global scene, based at
/// the centre of the first mesh model when there is one.
class OSTREL_EXPORT AddSelectionPlane : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddSelectionPlane)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AddSelectionPlane();
    void execute() override;

protected:
    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
