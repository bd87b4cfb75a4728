// Move back: members displaced by proper motion return towards where they belong.

#include "menrith/commands/TrajectoryCommand.h"

#include "kernel/math/Flush.h"
#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "menrith/elements/SceneTrajectoryGroup.h"

#include <QString>

namespace qel {
namespace commands {
namespace trajectory {

namespace {

// Reduces the displacements held in m_Deltas by moving members in bounded steps against them and
// keeping a step only when the member test finds it free. tryMoveBackIfNeeded drives the passes,
// moveBackStep supplies the shift in the scene, and shiftedTransform converts it for the member's
// own transform. Pose map entry, delta and element transform must change together, so a rejected
// step restores the pose and leaves the other two alone. After the passes the whole unit is
// calculated once more, and a collision there undoes the back steps of the call.
TrajectoryCommand::Vector4 cleaned(TrajectoryCommand::Vector4 v)
{
    for (int i = 0; i < 4; ++i)
        v[i] = qel::math::flushed(v[i]);
    return v;
}

} // namespace

// Points against remaining and never overshoots: remaining (3,0,0) with length 2 gives (-2,0,0),
// while remaining (1,0,0) is cut to (-1,0,0), which lands exactly on zero. A zero remaining gives
// a zero step, which the caller treats as blocked.
TrajectoryCommand::Vector4 TrajectoryCommand::moveBackStep(const Vector4 &remaining, double length)
{
    Vector4 direction = remaining;
    if (direction.length() > 0.0)
        direction.normalize();
    Vector4 step = cleaned(cleaned(-direction) * length);
    if (step.length() > remaining.length())
        step = cleaned(-remaining);
    return step;
}

// Only computes the new transform; the element stays unchanged until the caller sets it. shift is
// given in scene axes.
TrajectoryCommand::Matrix4 TrajectoryCommand::shiftedTransform(qel::collision::ElementHandle &element,
                                                              const Vector4 &shift)
{
    Matrix4 transform = element->transformMatrix();
    Vector4 local = shift;
    local[3] = 0.0;
    try {
        const Matrix4 own = transform * *element->getOrigin();
        // The complete matrix is parents * own, so multiplying by the inverse of own leaves the
        // parents' share. With a parent turned 90 degrees about z, a scene shift of (1,0,0)
        // becomes (0,-1,0) locally.
        const Matrix4 parents = element->getCompleteTransformMatrix() * own.getInverse();
        local = parents.getInverse() * local;
    } catch (...) {
        // A degenerate pose: shift in the element's own frame.
    }
    Vector4 position = transform.getColumn(3);
    for (int i = 0; i < 3; ++i)
        position[i] = qel::math::flushed(position[i] + local[i]);
    transform.setColumn(3, position);
    return transform;
}

void TrajectoryCommand::tryMoveBackIfNeeded(Matrix4 &transform, qel::collision::ElementHandle element,
                                            qel::collision::CollisionHandler *handler,
                                            qel::collision::GroupBindingMap *groupMap,
                                            qel::collision::GroupBindingMap *partMap,
                                            qel::collision::CollisionGroupsMap *groups)
{
    using qel::scene::trajectory::SceneTrajectoryGroup;
    if (!m_AllowProperMotion || !m_AllowMoveBack || !groupMap || !partMap)
        return;
    const double f = m_UnitFactor;
    // Saved for the rollback at the end, since the passes overwrite m_Deltas and m_MatrixMap as
    // they go.
    const qel::trajectory::DeltaMap deltasBefore = m_Deltas;
    const qel::collision::ElementMatrixMap posesBefore = m_MatrixMap;
    std::map<qel::collision::ElementHandle, Matrix4, qel::collision::ElementCreationOrder> transformsBefore;
    qel::collision::ElementSet blocked, done;
    bool moved = false;
    int passes = 0;
    // Ends when all remaining displaced members are blocked or none is left. A blocked member does
    // not keep the loop alive, but it is tried again as long as another one does, and may then
    // find the way free.
    while (canContinueMoveBack(blocked)) {
        if (++passes > MaxMoveBackPasses) {
            QEL_LOG(qel::log::Warning, "trajectorycommand", "move back stopped after %d passes", MaxMoveBackPasses);
            break;
        }
        // A copy to iterate over, while the body writes to m_Deltas.
        const qel::trajectory::DeltaMap deltas = m_Deltas;
        for (const auto &entry : deltas) {
            qel::collision::ElementHandle member = entry.first;
            if (done.count(member))
                continue;
            updateText(QStringLiteral("try move back with ") + member->getName());
            qel::collision::ElementHandle group;
            const SceneTrajectoryGroup::ProperMotionInfo *info = nullptr;
            // Finds the trajectory group that holds the member and has motion data for it; the
            // first match wins, and info then points into that group's own map.
            for (auto &unit : *groupMap) {
                if (!unit.second || !unit.second->count(member) ||
                    unit.first->getTypeName() != SceneTrajectoryGroup::TypeName)
                    continue;
                auto *candidate = dynamic_cast<SceneTrajectoryGroup *>(unit.first.get());
                if (!candidate) {
                    QEL_LOG(qel::log::Warning, "trajectorycommand", "element declared as trajectorygroup but its cast is not!?");
                    continue;
                }
                auto found = candidate->getProperMotionMap().find(member.get());
                if (found == candidate->getProperMotionMap().end()) {
                    QEL_LOG(qel::log::Warning, "trajectorycommand",
                            "could not find element in propermotion map but it is the right vcg map!?");
                    continue;
                }
                group = unit.first;
                info = &found->second;
                break;
            }
            if (!info) {
                QEL_LOG(qel::log::Warning, "trajectorycommand", "no propermotion info found for object");
                // Nothing can ever bring it back in this call: it must not keep the passes going.
                blocked.insert(member);
                continue;
            }
            const Vector4 remaining = m_Deltas[member];
            const Vector4 back = moveBackStep(remaining, info->stepping * f);
            if (back.length() == 0.0) {
                // No progress possible (stepping 0 or below the epsilon).
                blocked.insert(member);
                continue;
            }
            const Matrix4 candidate = shiftedTransform(member, back);
            const Matrix4 kept = m_MatrixMap[member];
            // The candidate pose goes in before the test, which reads it from m_MatrixMap.
            m_MatrixMap[member] = member->modifyToCompleteTransformMatrix(candidate);
            qel::collision::GroupBindingMap testGroups, testParts;
            reBuildPartAndVCGMaps(group, groupMap->at(group), member, groupMap, partMap, testGroups, testParts, false);
            if (memberTestIsFree(member, testGroups, testParts)) {
                // back points against remaining, so the sum shrinks: 3 left and a step of 2 leave
                // 1. Below 1e-6 the member counts as returned and loses its delta after the pass.
                const Vector4 left = cleaned(remaining + back);
                m_Deltas[member] = left;
                if (left.length() < 1e-6)
                    done.insert(member);
                // emplace ignores repeats, so after several steps the transform from before the
                // first one is still the one stored.
                transformsBefore.emplace(member, member->transformMatrix());
                member->setTransformMatrix(candidate);
                moved = true;
            } else {
                m_MatrixMap[member] = kept;
                blocked.insert(member);
            }
        }
        for (const qel::collision::ElementHandle &member : done)
            m_Deltas.erase(member);
    }
    if (!moved)
        return;

    // The copy is taken before the new calculation, so that the accepted step can be put back if
    // the unit turns out blocked.
    makeCopyTo(groups, m_FirstGroupsCopy, true, m_FirstMatricesCopy);
    calculateCollision(element, handler, transform, groupMap, partMap, groups, false);
    if (canMove(groups, element, groupMap, transform)) {
        cleanUpCopy(m_FirstGroupsCopy, m_FirstMatricesCopy);
        // An odd number of bounds means an interval is still open; it is closed only once no
        // member is displaced. With bounds {4} and 8 collision times it becomes {4, 7}, which
        // flags steps 4 to 6.
        if (m_Deltas.empty() && m_ProperMotionBounds.size() % 2 == 1 && groups && !groups->empty() &&
            groups->begin()->second)
            m_ProperMotionBounds.push_back(groups->begin()->second->getCollisionTimes() - 1);
        // The last pose map is replaced, not followed by another, because moving members back
        // changes the accepted step and adds none.
        if (!m_MatrixMapList.empty())
            m_MatrixMapList.pop_back();
        qel::collision::Handler::getInstance()->syncTimeT();
        m_MatrixMapList.push_back(m_MatrixMap);
        return;
    }
    // The accepted step would now interpenetrate: take every back step of this call back and
    // keep the step as it was accepted.
    QEL_LOG(qel::log::Warning, "trajectorycommand", "movement should be possible, but collision found!?");
    for (auto &entry : transformsBefore) {
        qel::collision::ElementHandle member = entry.first;
        member->setTransformMatrix(entry.second);
    }
    m_Deltas = deltasBefore;
    // The time step just calculated has to go before the saved one is inserted again.
    deleteLastTimeStep(groups);
    qel::collision::ElementMatrixMap poses = posesBefore;
    insertCopy(groups, m_FirstGroupsCopy, poses);
    m_FirstMatricesCopy.clear();
}

bool TrajectoryCommand::canContinueMoveBack(qel::collision::ElementSet &blocked) const
{
    for (const auto &entry : m_Deltas)
        if (blocked.find(entry.first) == blocked.end())
            return true;
    return false;
}

} // namespace trajectory
} // namespace commands
} // namespace qel
