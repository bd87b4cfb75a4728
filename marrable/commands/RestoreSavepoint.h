#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/main/commands/Command.h"

#include <QStringList>

namespace qel {
namespace commands {
namespace history {

/// "restoresavepoint": announces the oldest savepoint of the given name with
/// "SAVEPOINT_RESTORE"; every module reads its own block from it. The data of the event
/// is the set of chosen types, or null for the whole savepoint.
class MARRABLE_EXPORT RestoreSavepoint : public qel::main::Command
{
public:
    RestoreSavepoint();
    ~RestoreSavepoint() override;

    void execute() override;

    /// "restoresavepoint(name)" or "restoresavepoint(name,[a,b])".
    static QString buildCommandString(const QString &name, const QStringList &typeNames);

    static const bool s_Registered;
};

} // namespace history
} // namespace commands
} // namespace qel
