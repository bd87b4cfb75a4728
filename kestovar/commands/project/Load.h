#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <QString>

#include <map>

namespace qel {
namespace io {
class VyrTarFile;
}
namespace collision {
struct GeneralCollisionData;
}
namespace commands {
namespace collision {

/// "collisionload": reads the collision entries of a project or a savepoint archive (see
/// Save) into the controller's data: time steps with their groups appended to the
/// CollisionGroups of every mesh model under the root, comments, overlay colours and the
/// display settings of the general record.
///
/// Built by the collision controller only (never registered), after it has emptied its
/// data and put an empty CollisionGroups for every mesh model into the results map. All
/// pointers are the caller's and must outlive the run.
///
/// Every entry is read and checked completely before anything is changed: a broken entry
/// (short, negative or oversized counts, indices outside the model's mesh, non-finite
/// numbers) ends the run failed with one message naming the entry and the byte where it
/// breaks (execute throws), and the results map, comments, gradient and record are left
/// exactly as they were.
class KESTOVAR_EXPORT Load : public qel::main::Command
{
public:
    static const char *const CommandName; ///< "collisionload"

    Load(qel::io::VyrTarFile *archive, qel::scene::SceneElement *root, qel::collision::CollisionGroupsMap *results,
         qel::collision::GeneralCollisionData *data);
    ~Load() override;

    /// Refused (logged, null): the command carries pointers to the caller's data.
    qel::main::Command *clone() const override;
    void execute() override;

private:
    qel::io::VyrTarFile *mp_Archive;
    qel::scene::SceneElement *mp_Root;
    qel::collision::CollisionGroupsMap *mp_Results;
    qel::collision::GeneralCollisionData *mp_Data;
};

} // namespace collision
} // namespace commands
} // namespace qel
