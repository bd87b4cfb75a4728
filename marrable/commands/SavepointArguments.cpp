/*
 * Reads the arguments that two savepoint commands have in common, and ends such a command with a
 * log line followed by an exception.
 */
#include "marrable/commands/SavepointArguments.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

namespace qel {
namespace commands {
namespace history {

bool readSavepointArguments(const qel::main::Command &command, const QString &typesParameter, QString &name,
                            QStringList &types)
{
    const qel::main::CommandParameters parameters(command);
    const QString nameParameter = QStringLiteral("name");
    // A parameter that is not found counts as read and leaves its output untouched. When the name
    // fails to read, the types are not tried.
    const bool read = (!parameters.find(nameParameter) || parameters.read(nameParameter, name))
                      && (!parameters.find(typesParameter) || parameters.read(typesParameter, types));
    return read;
}

void refuseSavepointCommand(const QString &text, int level)
{
    QEL_LOG(level, "History", "%s", qPrintable(text));
    QEL_THROW(text);
}

} // namespace history
} // namespace commands
} // namespace qel
