#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "addclippingplane": adds a clipping plane to the global scene while one
/// of its clip-plane slots is free; with none free it does nothing.
class OSTREL_EXPORT AddClippingPlane : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddClippingPlane)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AddClippingPlane();
    void execute() override;

protected:
    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
