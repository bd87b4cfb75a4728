/*
 * Finds the collision groups behind a step's value indexes, singly or for a whole step. Both
 * functions use the same order, the list's own or descending by name, so an index means the same
 * group in either. They return pointers into the store's list and copy no group.
 */
#include "quarrow/models/GroupAtIndex.h"

#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"

#include <algorithm>
#include <vector>

namespace qel {
namespace diagram {
namespace model {

qel::collision::CollisionGroup *groupAtIndex(qel::collision::CollisionGroups *groups, int step, int index, bool sorted)
{
    using qel::collision::CollisionGroup;
    // A negative step is stopped before the cast, which would turn it into a huge index.
    const auto *list = (groups && step >= 0) ? groups->getCollisionGroupTimeT(size_t(step)) : nullptr;
    if (!list || index < 0 || size_t(index) >= list->size()) {
        QEL_LOG(2000, "Diagram", "Color requested for irregular timestep/substep");
        return nullptr;
    }
    if (!sorted) {
        auto it = list->begin();
        std::advance(it, index);
        return *it;
    }
    // Only the copy is sorted; the store's list keeps its order. Groups of equal name stay in list
    // order, so an index is repeatable. Names A, C, B give C at index 0.
    std::vector<CollisionGroup *> copy(list->begin(), list->end());
    std::stable_sort(copy.begin(), copy.end(),
                     [](const CollisionGroup *a, const CollisionGroup *b) { return b->getName() < a->getName(); });
    return copy[size_t(index)];
}

std::vector<qel::collision::CollisionGroup *> groupsAtIndexes(qel::collision::CollisionGroups *groups, int step,
                                                              int count, bool sorted)
{
    using qel::collision::CollisionGroup;
    std::vector<CollisionGroup *> out;
    const auto *list = (groups && step >= 0) ? groups->getCollisionGroupTimeT(size_t(step)) : nullptr;
    if (list)
        out.assign(list->begin(), list->end());
    if (sorted)
        std::stable_sort(out.begin(), out.end(),
                         [](const CollisionGroup *a, const CollisionGroup *b) { return b->getName() < a->getName(); });
    if (count < 0)
        count = 0;
    // One warning covers the call, however many indexes are beyond the list.
    if (!list || size_t(count) > out.size())
        QEL_LOG(2000, "Diagram", "Color requested for irregular timestep/substep");
    // Cuts or pads after sorting: 3 groups with count 5 leave null at 3 and 4, with count 2 the
    // last in order is dropped.
    out.resize(size_t(count), nullptr);
    return out;
}

} // namespace model
} // namespace diagram
} // namespace qel
