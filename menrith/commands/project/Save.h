#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"

namespace qel {
namespace io {
class VyrTarFile;
}
namespace commands {
namespace trajectory {

/// "trajectorysave": writes the selected mode and both results of the trajectory
/// controller into the archive as "trajectory/infos.xml" (current version).
///
/// Built by the trajectory controller only, for a project save or a savepoint (never
/// registered, no parameters). The archive is the caller's, open for writing, and outlives
/// the run; the results are read without locking while the caller waits for the command.
/// An entry that cannot be written ends the run failed (execute throws).
class MENRITH_EXPORT Save : public qel::main::Command
{
public:
    static const char *const CommandName; ///< "trajectorysave"

    explicit Save(qel::io::VyrTarFile *archive);
    ~Save() override;

    /// Refused (logged, null): the command carries a pointer to the caller's archive.
    qel::main::Command *clone() const override;
    void execute() override;

private:
    /// The entries, run by execute() so that a failure leaves the archive incomplete.
    void saveEntries();
    qel::io::VyrTarFile *mp_Archive;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
