#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "addboundingbox": adds a new bounding box to the global scene.
class OSTREL_EXPORT AddBoundingBox : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddBoundingBox)

public:
    static const char *const CommandName;
    static bool m_Registered;

    AddBoundingBox();
    void execute() override;

protected:
    static qel::main::Command *create();
};

} // namespace scene
} // namespace commands
} // namespace qel
