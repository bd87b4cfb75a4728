#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "viewscene": opens one more 3-D window on the global scene; every run adds one. The
/// viewer makes the window on the application thread whichever thread runs this.
class OSTREL_EXPORT ViewScene : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(ViewScene)

public:
    static const char *const CommandName;
    static bool m_registered;

    ViewScene();
    void execute() override;

    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
