// Putting one result of a job into the scene.

#include "dunmire/jobs/GridManager.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/grid/Grid.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <utility>
#include <vector>

namespace qel {
namespace indentation {

void GridManager::viewJobEntry(GridJob *job, const GridJob::GridResultEntry *entry)
{
    if (!job || !entry)
        return;
    mp_ViewedJob = job;
    for (const auto &pose : entry->elementMatrices) {
        const qel::util::VyrPointer<qel::scene::SceneElement> &element = pose.first;
        if (element && element->getTypeName() == qel::scene::SceneVCGModel::TypeName)
            element->setTransformMatrix(element->modifyToTransformMatrix(pose.second));
    }
    qel::collision::Handler *collision = qel::collision::Handler::getInstance();
    // The job's groups replace the steps in one hold, as a pass writes steps: readers of
    // the results on command threads (a report) never find them half replaced, and the
    // application thread answers while it waits for them. Nothing is logged or announced
    // under the locks.
    std::vector<std::pair<const qel::scene::SceneElement *, qel::collision::CollisionGroups *>> shown;
    int missing = 0, occupied = 0;
    const bool replaced = collision->replaceAllTimestepsAnswering(
        // Events ran meanwhile: a deletion of the job or a clear of the list forgets it
        // before it frees it.
        [this, job] { return mp_ViewedJob.load() == job; },
        [&](qel::collision::CollisionGroupsMap &groups) {
            for (auto &own : groups) {
                const auto found = entry->collisionGroups ? entry->collisionGroups->find(own.first)
                                                          : qel::collision::CollisionGroupsMap::iterator();
                if (!entry->collisionGroups || found == entry->collisionGroups->end() || !found->second) {
                    ++missing;
                    continue;
                }
                if (own.second->getCollisionTimes() != 0) {
                    ++occupied;
                    continue;
                }
                own.second->appendFrom(found->second);
                shown.emplace_back(own.first, own.second);
            }
        });
    if (!replaced) {
        QEL_LOG(qel::log::Warning, "Indentation",
                "The result was not shown: its job was deleted while the view waited for other work");
        return;
    }
    for (int i = 0; i < missing; ++i)
        QEL_LOG(qel::log::Warning, "Indentation", "could not find element in groups map");
    for (int i = 0; i < occupied; ++i)
        QEL_LOG(qel::log::Error, "Indentation", "There already exists some collision data.");
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    // The models' own groups: their collision overlays draw what the event hands them.
    for (const auto &model : shown)
        events->fireEvent(qel::events::collision::COLLISIONGROUPS_CHANGED, model.second, model.first);
    // An open viewer takes the new step count first (its slider and areas), as after a
    // pass; then every overlay shows the step.
    if (collision->isCollisionGuiAvailable())
        collision->syncTimeT();
    size_t step = 0;
    events->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step, this);
    events->fireEvent(qel::events::indentation::POSITION_CURRENT, entry->position, job->getGrid());
}

} // namespace indentation
} // namespace qel
