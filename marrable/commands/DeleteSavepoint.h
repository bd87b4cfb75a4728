#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace commands {
namespace history {

/// "deletesavepoint": removes and deletes the oldest savepoint of the given name.
class MARRABLE_EXPORT DeleteSavepoint : public qel::main::Command
{
public:
    DeleteSavepoint();
    ~DeleteSavepoint() override;

    void execute() override;

    /// "deletesavepoint(name)".
    static QString buildCommandString(const QString &name);

    static const bool s_Registered;
};

} // namespace history
} // namespace commands
} // namespace qel
