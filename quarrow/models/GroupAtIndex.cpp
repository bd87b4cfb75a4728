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
    std::vector<CollisionGroup *> copy(list->begin(), list->end());
    std::stable_sort(copy.begin(), copy.end(),
                     [](const CollisionGroup *a, const CollisionGroup *b) { return b->getName() < a->getName(); });
    return copy[size_t(index)];
}

} // namespace model
} // namespace diagram
} // namespace qel
