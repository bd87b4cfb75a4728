#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/commands/Command.h"

namespace qel {
namespace io {
class VyrTarFile;
}
namespace commands {
namespace indentation {

/// "indentationsave": writes every job of the grid-job manager into the archive, one entry
/// "indentation/<md5 of name and time>.xml" per job, then the index "indentation/data.xml"
/// (version 0.2) listing them in the manager's order. No jobs: no entry at all.
///
/// Built by the manager only, for "PROJECT_SAVING" (never registered, no parameters). The
/// archive is the caller's and outlives the run; the jobs are read without locking while
/// the project event waits. An entry that cannot be written ends the run failed.
class DUNMIRE_EXPORT Save : public qel::main::Command
{
public:
    static const char *const CommandName; ///< "indentationsave"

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

} // namespace indentation
} // namespace commands
} // namespace qel
