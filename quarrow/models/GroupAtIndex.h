#pragma once

#include <vector>

namespace qel {
namespace collision {
class CollisionGroup;
class CollisionGroups;
}
namespace diagram {
namespace model {

/// The caller holds a CollisionReading of the groups while it uses what these return.

/// Group `index` of a step's list, in list order or (sorted) in descending name order
/// over a copy of the list; null with the warning "Color requested for irregular
/// timestep/substep" when the step has no list or the index is beyond it.
qel::collision::CollisionGroup *groupAtIndex(qel::collision::CollisionGroups *groups, int step, int index,
                                             bool sorted);

/// Groups 0 to count - 1 of a step in the same order as groupAtIndex; an index beyond the
/// step's list (or a step without one) is null, with groupAtIndex's warning.
std::vector<qel::collision::CollisionGroup *> groupsAtIndexes(qel::collision::CollisionGroups *groups, int step,
                                                              int count, bool sorted);

} // namespace model
} // namespace diagram
} // namespace qel
