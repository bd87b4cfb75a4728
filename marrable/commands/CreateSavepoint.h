#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/main/commands/Command.h"

#include <QStringList>

namespace qel {
namespace commands {
namespace history {

/// "createsavepoint": calls the callbacks of the named savepoint types with a new
/// savepoint, in the given order, and hands it to the history handler.
class MARRABLE_EXPORT CreateSavepoint : public qel::main::Command
{
public:
    CreateSavepoint();
    ~CreateSavepoint() override;

    void execute() override;

    /// "createsavepoint([a,b])" or "createsavepoint(name,[a,b])"; an empty list stands for
    /// every registered type. Name and type names are quoted where they need it.
    static QString buildCommandString(const QString &name, const QStringList &typeNames);

    static const bool s_Registered;
};

} // namespace history
} // namespace commands
} // namespace qel
