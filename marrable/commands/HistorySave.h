#pragma once

#include "marrable/MarrableExport.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace io {
class VyrTarFile;
}
namespace history {
class HistoryHandler;
}
namespace commands {
namespace history {

/// "historysave": writes the handler's savepoints into the project archive as the entry
/// "history/savepoints.bin". Made by the handler for each project save; never cloned.
class MARRABLE_EXPORT Save : public qel::main::Command
{
public:
    Save(qel::io::VyrTarFile *archive, qel::history::HistoryHandler *handler);
    ~Save() override;

    /// Refused: the command belongs to one save of one archive.
    Command *clone() const override;
    void execute() override;

private:
    qel::io::VyrTarFile *mp_Archive;
    qel::history::HistoryHandler *mp_Handler;
};

} // namespace history
} // namespace commands
} // namespace qel
