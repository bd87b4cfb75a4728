#pragma once

namespace qel {
namespace collision {
class CollisionGroup;
class CollisionGroups;
}
namespace diagram {
namespace model {

/// Group `index` of a step's list, in list order or (sorted) in descending name order
/// over a copy of the list; null with the warning "Color requested for irregular
/// timestep/substep" when the step has no list or the index is beyond it.
qel::collision::CollisionGroup *groupAtIndex(qel::collision::CollisionGroups *groups, int step, int index,
                                             bool sorted);

} // namespace model
} // namespace diagram
} // namespace qel
