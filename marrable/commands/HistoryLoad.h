#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace io {
class VyrTarFile;
}
namespace commands {
namespace history {

/// "historyload": reads the entry "history/savepoints.bin" of the project archive and
/// hands every savepoint to the history handler. Made by the handler for each project
/// load; never cloned.
class MARRABLE_EXPORT Load : public qel::main::Command
{
public:
    explicit Load(qel::io::VyrTarFile *archive);
    ~Load() override;

    /// Refused: the command belongs to one load of one archive.
    Command *clone() const override;
    void execute() override;

private:
    qel::io::VyrTarFile *mp_Archive;
};

} // namespace history
} // namespace commands
} // namespace qel
