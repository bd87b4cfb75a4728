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
    collision->deleteAllTimesteps();
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    qel::collision::CollisionGroupsMap *groups = collision->getCollisionGroups();
    for (auto &own : *groups) {
        const auto found = entry->collisionGroups ? entry->collisionGroups->find(own.first)
                                                  : qel::collision::CollisionGroupsMap::iterator();
        if (!entry->collisionGroups || found == entry->collisionGroups->end() || !found->second) {
            QEL_LOG(qel::log::Warning, "Indentation", "could not find element in groups map");
            continue;
        }
        if (own.second->getCollisionTimes() != 0) {
            QEL_LOG(qel::log::Error, "Indentation", "There already exists some collision data.");
            continue;
        }
        own.second->appendFrom(found->second);
        // The model's own groups: its collision overlay draws what the event hands it.
        events->fireEvent(qel::events::collision::COLLISIONGROUPS_CHANGED, own.second, own.first);
    }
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
