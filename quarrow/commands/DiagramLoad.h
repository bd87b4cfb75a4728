#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace io {
class VyrTarFile;
}
namespace commands {
namespace diagram {

/// "diagramload": empties the document store and fills it from the project archive's
/// "documents/master.xml" and the entries it names. Made by the store for each project
/// load; not registered, never cloned. Ends failed when a listed entry cannot be read as a
/// document (the others are still loaded).
class QUARROW_EXPORT Load : public qel::main::Command
{
public:
    /// Most documents one index may name.
    static constexpr int MaxDocuments = 4096;

    explicit Load(qel::io::VyrTarFile *archive);
    ~Load() override;

    /// Refused (logged, null): the command belongs to one load of one archive.
    Command *clone() const override;
    void execute() override;

private:
    qel::io::VyrTarFile *mp_Archive;
};

} // namespace diagram
} // namespace commands
} // namespace qel
