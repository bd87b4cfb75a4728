// Deciding one step of a run: the poses of a candidate step, the detection pass on them,
// whether the moved models' contact regions intersect a partner's, and the saved time steps.

#include "menrith/commands/TrajectoryCommand.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/util/Logger.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/handler/CollisionHandler.h"
#include "menrith/commands/TestAnswers.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QSemaphore>

namespace qel {
namespace commands {
namespace trajectory {

using qel::collision::CollisionGroupsMap;
using qel::collision::ElementHandle;
using qel::collision::ElementMatrixMap;
using qel::collision::GroupBindingMap;

// Builds a candidate pose in which point replaces the translation column instead of being added to
// it. An element whose transform puts it at x = 1, given a point with x = 5, ends at 5 and not at
// 6, so callers pass target positions and not offsets.
TrajectoryCommand::Matrix4 TrajectoryCommand::getNextStep(ElementHandle &element, Vector4 &point)
{
    // Only the transform's own rotation: folding the origin in here would turn a model with
    // a rotated origin by that rotation again on every step.
    Matrix4 step = element->transformMatrix();
    step.setColumn(3, point);
    return step;
}

// Fills poses with a complete transform for each unit in groupMap and for its models. Units other
// than element keep their current pose, while element and what belongs to it get the pose they
// would have after transform. The scene itself is only read for the units that stay put. A null
// groupMap leaves poses empty.
void TrajectoryCommand::createMatrixMapForCollision(ElementMatrixMap &poses, ElementHandle &element,
                                                    Matrix4 &transform, GroupBindingMap *groupMap)
{
    poses.clear();
    if (!groupMap)
        return;
    for (auto &unit : *groupMap) {
        const ElementHandle &owner = unit.first;
        if (owner.get() != element.get()) {
            // emplace keeps an entry that is already there, so a model listed both as a unit and
            // in that unit's own set is stored once, with the first pose written.
            poses.emplace(owner, owner->getCompleteTransformMatrix());
            if (unit.second)
                for (const ElementHandle &model : *unit.second)
                    poses.emplace(model, model->getCompleteTransformMatrix());
            continue;
        }
        if (owner->getTypeName() == qel::scene::trajectory::SceneTrajectoryGroup::TypeName) {
            if (auto *group = dynamic_cast<qel::scene::trajectory::SceneTrajectoryGroup *>(owner.get())) {
                // A trajectory group enters the poses itself, so the loops below must not run for
                // it. If the cast fails despite the type name, the unit is handled like a single
                // model.
                group->modifyToCompleteTransformMatrix(transform, poses);
                continue;
            }
        }
        poses.emplace(owner, owner->modifyToCompleteTransformMatrix(transform));
        // A unit that is no trajectory group is expected to hold exactly one model. Any other size
        // is only logged, and the poses of whatever the set holds are still entered below.
        if (!unit.second || unit.second->size() != 1)
            QEL_LOG(qel::log::Warning, "trajectorycommand", "there is a group with elements which is not a trajectorygroup!?");
        if (unit.second)
            for (const ElementHandle &model : *unit.second)
                poses.emplace(model, model->modifyToCompleteTransformMatrix(transform));
    }
}

// Answers whether element's unit is free of face collisions at step t. Each member is tested
// against each partner outside the unit, using the poses given and not the scene's current ones.
// The first pair that meets ends the search, so met describes one contact and stays untouched when
// the answer is true. An element without a unit counts as blocked, whereas null groups mean there
// is nothing to hit.
bool TrajectoryCommand::canDoMove(CollisionGroupsMap *groups, ElementHandle &element, GroupBindingMap *groupMap,
                                  ElementMatrixMap &poses, quint64 t, Meeting *met)
{
    // The default-built iterator is never compared, because the test below checks groupMap first.
    auto unit = groupMap ? groupMap->find(element) : GroupBindingMap::iterator();
    if (!groupMap || unit == groupMap->end() || !unit->second) {
        QEL_LOG(qel::log::Warning, "trajectorycommand", "can move can not find element in elements map?");
        return false;
    }
    if (!groups)
        return true;
    const qel::collision::ElementSet &members = *unit->second;
    auto isMember = [&members](const qel::scene::SceneElement *e) {
        for (const ElementHandle &m : members)
            if (m.get() == e)
                return true;
        return false;
    };
    // The map is keyed by handles while the collision groups use raw pointers, hence the search by
    // address. When no pose is found the caller skips the pair, which then does not block the
    // move.
    auto poseOf = [&poses](const qel::scene::SceneElement *e, Matrix4 &out) {
        for (auto &entry : poses)
            if (entry.first.get() == e) {
                out = entry.second;
                return true;
            }
        return false;
    };
    for (auto &partner : *groups) {
        // Members move together, so contact among them does not block the unit. A group has to
        // hold more than t steps to be read at t: with t = 3 it needs at least 4, and one with 3
        // is passed over.
        if (isMember(partner.first) || !partner.second || t >= partner.second->getCollisionTimes())
            continue;
        Matrix4 partnerPose;
        if (!poseOf(partner.first, partnerPose))
            continue;
        for (const ElementHandle &model : members) {
            auto own = groups->find(model.get());
            if (own == groups->end() || !own->second || t >= own->second->getCollisionTimes())
                continue;
            Matrix4 modelPose;
            if (!poseOf(model.get(), modelPose))
                continue;
            qel::collision::CollisionGroup::MeetingFaces faces{nullptr, nullptr};
            // The order matters: the face test against the partner runs only if the model has
            // colliding faces at this step at all.
            if (own->second->getCollidingFacesForTimestep(t) > 0 &&
                own->second->hasFaceCollision(t, partner.second, modelPose, partnerPose, &faces)) {
                if (met)
                    *met = Meeting{model.get(), partner.first, faces};
                return false;
            }
        }
    }
    return true;
}

// Runs one detection pass for the candidate pose and returns when its step is complete. With
// rebuild false, m_MatrixMap is used as it stands and transform is not read, so the caller must
// already have filled the map for this step. Without both binding maps no pass runs and no step is
// added.
void TrajectoryCommand::calculateCollision(ElementHandle &element, qel::collision::CollisionHandler *handler,
                                           Matrix4 &transform, GroupBindingMap *groupMap, GroupBindingMap *partMap,
                                           CollisionGroupsMap *groups, bool rebuild)
{
    if (rebuild)
        createMatrixMapForCollision(m_MatrixMap, element, transform, groupMap);
    if (!groupMap || !partMap) {
        QEL_LOG(qel::log::Misuse, "trajectorycommand", "detection pass without binding maps");
        return;
    }
    // The pass appends a step to the results: a report reading them on another thread holds
    // the steps against passes, and this one waits for it as the controller's passes do.
    std::unique_lock<std::recursive_mutex> steps;
    // The lock stays empty when there are no results to protect or no controller exists. Once
    // taken, it is held to the end of the function, which includes the wait on the semaphore.
    if (groups && qel::collision::Handler::exists())
        steps = qel::collision::Handler::getInstance()->holdSteps();
    auto *detect = new qel::commands::collision::DetectCollision(element, *partMap, *groupMap, groups, m_MatrixMap);
    detect->setHandler(handler);
    // Synchronous: the processor runs it before returning and owns it afterwards.
    qel::main::Overseer::getInstance()->getCommandProcessor()->processCommand(detect, qel::main::Command::Synchronous,
                                                                             false);
    // The run's queue observer releases the semaphore once the handler's workers have
    // built the step; without a semaphore nobody would, so there is nothing to wait for.
    if (handler && handler->handlesGUIUpdate() && mp_CollisionSemaphore)
        mp_CollisionSemaphore->acquire();
}

// Decides a step, with a detection pass only if answers cannot supply the result. A known answer
// returns early, so no time step is added in that case. Otherwise the pass, the contact check and
// the report to answers follow in this order, since each uses the result of the one before.
bool TrajectoryCommand::answerTest(RunFrame &run, TestAnswers &answers, Matrix4 &step,
                                   const std::function<bool()> &hint)
{
    bool free = false;
    if (answers.known(run, m_MatrixMap, step, free, hint))
        return free;
    // The pass does not rebuild the poses, so m_MatrixMap has to hold those of this step by now.
    calculateCollision(run.element, run.handler, step, &run.groupMap, &run.partMap, run.groups, false);
    Meeting meeting;
    free = canMove(run.groups, run.element, &run.groupMap, step, &meeting);
    answers.passed(run, m_MatrixMap, free, meeting);
    return free;
}

// Judges the step that the latest pass produced, so it has to follow calculateCollision. The
// matrix argument is ignored: the poses come from m_MatrixMap, which must still be the map that
// pass used.
bool TrajectoryCommand::canMove(CollisionGroupsMap *groups, ElementHandle &element, GroupBindingMap *groupMap,
                                Matrix4 &, Meeting *met)
{
    updateText(QStringLiteral("calculating face collisions..."));
    // The controller's count serves as the index of the step under test. With a count of 3,
    // canDoMove reads index 3, the fourth step of each group.
    const quint64 t = qel::collision::Handler::getInstance()->getTimeStepCount();
    const bool free = canDoMove(groups, element, groupMap, m_MatrixMap, t, met);
    updateText(QStringLiteral("calculating face collisions done"));
    return free;
}

// Logs a warning for each model whose average edge length, scaled by factor, exceeds the handler's
// collision distance. It changes nothing and does not stop a run.
void TrajectoryCommand::checkAverageEdgeLength(GroupBindingMap *groupMap, qel::collision::CollisionHandler *handler,
                                               double factor)
{
    if (!groupMap || !handler)
        return;
    const double distance = handler->getDistance();
    for (auto &unit : *groupMap) {
        if (!unit.second)
            continue;
        for (const ElementHandle &element : *unit.second) {
            auto *model = dynamic_cast<const qel::scene::SceneVCGModel *>(element.get());
            if (!model) {
                QEL_LOG(qel::log::Warning, "trajectorycommand", "none vcg model found in part set");
                continue;
            }
            const double average = model->getAverageEdgeLength(100);
            // With an average of 4, a factor of 0.5 and a distance of 1, the test is 2 > 1 and the
            // text reports (2 - 1) / 0.5 = 2. A factor of 0 never warns, which also keeps the
            // division from being reached with zero.
            if (average * factor > distance && factor != 0.0)
                QEL_LOG(qel::log::Warning, "trajectorycommand",
                        "current collision distance is %f lower then the first 100 edge lengths of %s",
                        (average * factor - distance) / factor, model->getName().toLocal8Bit().constData());
        }
    }
}

// Saves the last step of each group together with the poses it belongs to, so that insertCopy can
// bring both back. Groups without any step get no entry.
void TrajectoryCommand::makeCopyTo(CollisionGroupsMap *groups, GroupsCopy &copy, bool cleanFirst,
                                   ElementMatrixMap &poses)
{
    // Passing false only forgets the pointers in copy and deletes nothing, so it suits a copy that
    // no longer owns its steps.
    if (cleanFirst)
        cleanUpCopy(copy, poses);
    else
        copy.clear();
    if (groups)
        for (auto &entry : *groups)
            if (entry.second && entry.second->getCollisionTimes() > 0)
                copy[entry.first] = entry.second->notchLastGroups();
    // This has to come after the clean-up above, which empties poses.
    poses = m_MatrixMap;
}

// Puts a saved step back as the last one of each group and restores the matching poses. Both copy
// and poses are empty afterwards, so a second call without a new makeCopyTo would leave
// m_MatrixMap empty.
void TrajectoryCommand::insertCopy(CollisionGroupsMap *groups, GroupsCopy &copy, ElementMatrixMap &poses)
{
    for (auto &entry : copy) {
        auto target = groups ? groups->find(entry.first) : CollisionGroupsMap::iterator();
        if (groups && target != groups->end() && target->second && entry.second) {
            // A step handed back to its group is not deleted here; only the branch below frees
            // one.
            target->second->latchAsLastGroups(entry.second);
        } else if (entry.second) {
            // The model left the run: its saved step has no owner any more.
            for (qel::collision::CollisionGroup *group : *entry.second)
                delete group;
            delete entry.second;
        }
    }
    copy.clear();
    m_MatrixMap = poses;
    poses.clear();
}

// Discards the saved steps and their poses together, so that neither is left without the other.
void TrajectoryCommand::cleanUpCopy(GroupsCopy &copy, ElementMatrixMap &poses)
{
    cleanUpCopy(copy);
    poses.clear();
}

} // namespace trajectory
} // namespace commands
} // namespace qel
