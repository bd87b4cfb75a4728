#pragma once

#include "kestovar/KestovarExport.h"

namespace qel {
namespace history {
class Savepoint;
}
namespace main {
class Event;
}
namespace collision {

/// The savepoint type "collisions": a savepoint keeps the collision controller's entries
/// (those a project holds under "collision/") in an in-memory archive, and restoring it
/// puts them back. Created and owned by the controller.
class KESTOVAR_EXPORT CollisionHistory
{
public:
    static const char *const TypeName; ///< "collisions"

    CollisionHistory();
    ~CollisionHistory();
    CollisionHistory(const CollisionHistory &) = delete;
    CollisionHistory &operator=(const CollisionHistory &) = delete;

    /// Adds the "collisions" block; none when there is no model with collision results.
    void save(qel::history::Savepoint *savepoint);
    /// "SAVEPOINT_RESTORE": replaces the collision state by the block, when the restore
    /// asks for this type and the savepoint has one.
    void restore(qel::main::Event *event);
};

} // namespace collision
} // namespace qel
