#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "addlightsource": adds a light source to the global scene while one of
/// its light slots is free; with none free it does nothing.
class OSTREL_EXPORT AddLightSource : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddLightSource)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AddLightSource();
    void execute() override;

protected:
    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
