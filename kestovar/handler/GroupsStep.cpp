#include "kestovar/handler/GroupsStep.h"

#include "kestovar/ParallelTasks.h"
#include "kestovar/groups/CollisionGroups.h"

#include <vector>

namespace qel {
namespace collision {

void finishGroupsStep(CollisionGroupsMap *groups, int threads)
{
    if (!groups)
        return;
    std::vector<CollisionGroups *> stores;
    for (auto &entry : *groups)
        if (entry.second && entry.second->isBuilding())
            stores.push_back(entry.second);
    parallelTasks(int(stores.size()), threads, [&stores](int i) { stores[size_t(i)]->buildOfferedFaces(); });
    for (auto &entry : *groups)
        if (entry.second)
            entry.second->finishNewCollisionForTimeT();
}

void applyDistanceField(CollisionGroupsMap *groups, const DistanceField &field, int threads)
{
    if (!groups)
        return;
    std::vector<CollisionGroup *> newest;
    for (auto &entry : *groups) {
        CollisionGroups *store = entry.second;
        if (!store || store->getCollisionTimes() == 0)
            continue;
        if (CollisionGroups::GroupList *last = store->getCollisionGroupTimeT(store->getCollisionTimes() - 1))
            newest.insert(newest.end(), last->begin(), last->end());
    }
    // Each group fills only its own field from the shared one, which nobody changes now.
    parallelTasks(int(newest.size()), threads, [&newest, &field](int i) { newest[size_t(i)]->applyDistanceField(field); });
}

} // namespace collision
} // namespace qel
