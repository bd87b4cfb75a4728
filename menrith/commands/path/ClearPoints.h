#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace trajectory {

/// "clearpoints": empties both computed results (the simple points and the advanced
/// triangles with their poses, deltas and proper-motion flags); the path elements the user
/// built stay. Runs on the application thread, where the results change.
class MENRITH_EXPORT ClearPoints : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(ClearPoints)

public:
    static const QString CommandName; ///< "clearpoints"
    static bool m_Registered;

    ClearPoints();
    void execute() override;
    static qel::main::Command *create();
};

} // namespace trajectory
} // namespace commands
} // namespace qel
