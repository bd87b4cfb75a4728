#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "addsphere": adds a selection sphere to the global scene that encloses the
/// first mesh model (radius 50 at the origin without a model).
class OSTREL_EXPORT AddSphere : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddSphere)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AddSphere();
    void execute() override;

protected:
    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
