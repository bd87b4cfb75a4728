#include "kestovar/handler/GroupsStep.h"

#include "kestovar/ParallelTasks.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qel {
namespace collision {

void finishGroupsStep(CollisionGroupsMap *groups, int threads)
{
    if (!groups)
        return;
    // Only stores offered faces have work to share (a free pass offers none), and a few
    // thousand faces are built sooner than pool threads wake up for them.
    std::vector<CollisionGroups *> stores;
    size_t offered = 0;
    for (auto &entry : *groups)
        if (entry.second && entry.second->isBuilding()) {
            const size_t count = entry.second->offeredFaceCount();
            offered += count;
            if (count > 0)
                stores.push_back(entry.second);
        }
    // Unless a pass team's helpers are running already.
    if (offered < CollisionGroups::BuildRangeFaces && !teamServesHere())
        threads = 1;
    // Every stage of the build runs for all stores' parts side by side.
    CollisionGroups::buildOfferedFaces(stores, threads);
    for (auto &entry : *groups)
        if (entry.second)
            entry.second->finishNewCollisionForTimeT();
}

void applyDistanceField(CollisionGroupsMap *groups, const OrderedDistances &field, int threads)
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
    // The groups' faces in runs of about DistanceRunFaces: a large group's corners are
    // looked up on several threads, not only the groups side by side. Each run reads the
    // shared field, which nobody changes now; each group then takes its runs' distances.
    struct Run
    {
        FaceSet::const_iterator from, to;
        std::vector<CollisionGroup::VertexDistance> found;
    };
    std::vector<Run> runs;
    std::vector<std::size_t> firstRun(newest.size() + 1, 0);
    std::size_t total = 0;
    for (std::size_t k = 0; k < newest.size(); ++k) {
        firstRun[k] = runs.size();
        const FaceSet &faces = newest[k]->getFaces();
        total += faces.size();
        if (faces.empty())
            continue;
        // A group's faces lie in its mesh's face array: equal spans of their addresses
        // hold about as many of them, and each cut is one search of the set instead of a
        // walk through it (on one thread, through nodes other threads made).
        const std::size_t pieces = (faces.size() + DistanceRunFaces - 1) / DistanceRunFaces;
        const std::uintptr_t low = std::uintptr_t(*faces.begin());
        const std::uintptr_t span = std::uintptr_t(*faces.rbegin()) - low + 1;
        auto from = faces.begin();
        for (std::size_t j = 1; j <= pieces; ++j) {
            // Only compared with the set's pointers, never followed.
            const std::uintptr_t cut = low + span / pieces * j + span % pieces * j / pieces;
            const auto to = j == pieces ? faces.end() : faces.lower_bound(reinterpret_cast<const qel::scene::CFaceO *>(cut));
            runs.push_back(Run{from, to, {}});
            from = to;
        }
    }
    firstRun[newest.size()] = runs.size();
    // A few small groups are done sooner than pool threads wake up for them (not sooner
    // than a pass team's running helpers take them).
    if (total < 4 * DistanceRunFaces && !teamServesHere())
        threads = 1;
    parallelTasks(int(runs.size()), threads, [&](int i) {
        Run &run = runs[std::size_t(i)];
        auto owner = std::upper_bound(firstRun.begin(), firstRun.end(), std::size_t(i)) - firstRun.begin() - 1;
        newest[std::size_t(owner)]->distancesOfFaces(run.from, run.to, field, run.found);
    });
    parallelTasks(int(newest.size()), threads, [&](int k) {
        const std::size_t begin = firstRun[std::size_t(k)], end = firstRun[std::size_t(k) + 1];
        if (begin == end)
            return;
        std::vector<CollisionGroup::VertexDistance> &all = runs[begin].found;
        for (std::size_t r = begin + 1; r < end; ++r) {
            const auto middle = all.insert(all.end(), runs[r].found.begin(), runs[r].found.end());
            std::inplace_merge(all.begin(), middle, all.end(),
                               [](const CollisionGroup::VertexDistance &a, const CollisionGroup::VertexDistance &b) {
                                   return a.first < b.first;
                               });
        }
        newest[std::size_t(k)]->takeDistances(all);
    });
}

} // namespace collision
} // namespace qel
