#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace io {
class VyrTarFile;
}
namespace commands {
namespace diagram {

/// "diagramsave": writes every document of the store into the project archive as
/// "documents/doc_N.bin" (N from 1 in the store's order), then the index
/// "documents/master.xml" naming them. Made by the store for each project save; not
/// registered, never cloned. Ends failed when the archive refuses an entry.
class QUARROW_EXPORT Save : public qel::main::Command
{
public:
    explicit Save(qel::io::VyrTarFile *archive);
    ~Save() override;

    /// Refused (logged, null): the command belongs to one save of one archive.
    Command *clone() const override;
    void execute() override;

private:
    /// The entries, run by execute() so that a failure leaves the archive incomplete.
    void saveEntries();
    qel::io::VyrTarFile *mp_Archive;
};

} // namespace diagram
} // namespace commands
} // namespace qel
