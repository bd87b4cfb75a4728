#pragma once

#include "kernel/main/commands/Command.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

namespace qel {
namespace collision {
class CollisionGroup;
}
namespace commands {
namespace collision {

/// "checkgroupintegrity": a diagnostic for scripts. For every model and time step of the
/// controller's results it checks whether the highlighted group is one connected piece
/// and writes the answer to the log. Reads only.
class KESTOVAR_EXPORT CheckGroupIntegrity : public qel::main::Command
{
public:
    CheckGroupIntegrity();
    ~CheckGroupIntegrity() override;

    void execute() override;

    /// The number of connected pieces the group's faces form by its adjacency rule.
    static int countPieces(const qel::collision::CollisionGroup &group);

    static const bool s_Registered;
};

} // namespace collision
} // namespace commands
} // namespace qel
