#pragma once

#include "kernel/util/Logger.h"
#include "marrable/MarrableExport.h"

#include <QString>
#include <QStringList>

namespace qel {
namespace main {
class Command;
}
namespace commands {
namespace history {

/// The arguments "createsavepoint" and "restoresavepoint" share: the savepoint's "name" and
/// the list of type names (its parameter called typesParameter), read by name from the
/// command's selected set. A parameter the set does not have leaves its value empty; one it
/// has must hold a value of its type. False when one does not.
MARRABLE_EXPORT bool readSavepointArguments(const qel::main::Command &command, const QString &typesParameter, QString &name,
                            QStringList &types);

/// Ends a savepoint command failed: one log line of level in the category "History", then
/// qel::Exception with the same text, so that a script line fails and its console line
/// says why.
[[noreturn]] MARRABLE_EXPORT void refuseSavepointCommand(const QString &text, int level = qel::log::Warning);

} // namespace history
} // namespace commands
} // namespace qel
