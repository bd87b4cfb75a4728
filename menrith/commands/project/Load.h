#pragma once

#include "kernel/main/commands/Command.h"
#include "menrith/MenrithExport.h"

namespace qel {
namespace io {
class VyrTarFile;
}
namespace scene {
class SceneElement;
}
namespace commands {
namespace trajectory {

/// "trajectoryload": reads "trajectory/infos.xml" of any version (and the older
/// "trajectory/points.bin" and "trajectory/advanced.bin" beside it) and hands the results
/// to the trajectory controller; stored element names are looked up below root.
///
/// Built by the trajectory controller only, for a project load or a savepoint restore
/// (never registered, no parameters). Archive and root are the caller's and outlive the
/// run. Every entry is read and checked completely before anything is applied: an entry
/// that cannot be used ends the run failed (execute throws) and the open results stay.
/// The result objects' events are held back while the entry is applied; the controller
/// announces the loaded results itself.
class MENRITH_EXPORT Load : public qel::main::Command
{
public:
    static const char *const CommandName; ///< "trajectoryload"

    Load(qel::io::VyrTarFile *archive, qel::scene::SceneElement *root);
    ~Load() override;

    /// Refused (logged, null): the command carries pointers to the caller's data.
    qel::main::Command *clone() const override;
    void execute() override;

private:
    qel::io::VyrTarFile *mp_Archive;
    qel::scene::SceneElement *mp_Root;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
