#pragma once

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
/// has must hold a value of its type. False, after the log line "Parameter failure!", when
/// one does not.
MARRABLE_EXPORT bool readSavepointArguments(const qel::main::Command &command, const QString &typesParameter, QString &name,
                            QStringList &types);

} // namespace history
} // namespace commands
} // namespace qel
