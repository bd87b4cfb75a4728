// Proper motion: member models of trajectory groups that give way when a step is blocked.

#include "menrith/commands/TrajectoryCommand.h"

#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/mesh/CFaceO.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel {
namespace commands {
namespace trajectory {

qel::trajectory::ProperMotionFlags TrajectoryCommand::calculateProperMotionTimesteps(quint64 n) const
{
    // Bounds are start, end, start, ... in the order the run met them; a step is inside an
    // interval when it has passed an odd number of them (its own bound included), which
    // also holds for an interval that has no end bound yet.
    std::vector<quint64> bounds(m_ProperMotionBounds.begin(), m_ProperMotionBounds.end());
    std::sort(bounds.begin(), bounds.end());
    qel::trajectory::ProperMotionFlags flags;
    size_t passed = 0;
    for (quint64 i = 0; i < n; ++i) {
        while (passed < bounds.size() && bounds[passed] <= i)
            ++passed;
        flags.push_back(passed % 2 == 1);
    }
    return flags;
}

namespace {

constexpr double HalfPi = 1.5707963267948966;

/// The shift that takes member away from its intersecting faces: the mean of the counted
/// face normals (turned by the member's own pose), reversed, stepping long. A face counts
/// when its normal, reversed for a member of a partner unit, lies less than a right angle
/// from the direction of movement. Zero when no face counts.
TrajectoryCommand::Vector4 properMotionShift(const qel::collision::FaceSet &faces, const TrajectoryCommand::Matrix4 &pose,
                                             TrajectoryCommand::Vector4 direction, bool ofMovedUnit, double length)
{
    using Vector4 = TrajectoryCommand::Vector4;
    direction[3] = 0.0;
    if (direction.length() > 0.0)
        direction.normalize();
    Vector4 sum;
    int counted = 0;
    for (const qel::scene::CFaceO *face : faces) {
        const Vector4 normal = pose * Vector4(face->cN()[0], face->cN()[1], face->cN()[2], 0.0);
        const Vector4 tested = ofMovedUnit ? normal : -normal;
        const double lengths = tested.length() * direction.length();
        bool counts = lengths == 0.0;
        if (!counts)
            counts = std::acos(std::max(-1.0, std::min(1.0, direction.dot(tested) / lengths))) < HalfPi;
        if (!counts)
            continue;
        sum = sum + normal;
        ++counted;
    }
    if (counted == 0)
        return Vector4();
    Vector4 mean = sum * (1.0 / counted);
    if (mean.length() > 0.0)
        mean.normalize();
    return -mean * length;
}

} // namespace

bool TrajectoryCommand::canDoProperMotion(TrajectoryInfo *info, double &lambda, qel::collision::ElementHandle element,
                                          qel::collision::CollisionHandler *handler, Matrix4 &transform,
                                          qel::collision::GroupBindingMap *groupMap,
                                          qel::collision::GroupBindingMap *partMap,
                                          qel::collision::CollisionGroupsMap *groups)
{
    using qel::scene::trajectory::SceneTrajectoryGroup;
    if (!info || !groupMap || !partMap || !groups || groups->empty() || !groups->begin()->second)
        return false;
    const double f = m_UnitFactor;
    auto timeSteps = [groups]() { return quint64(groups->begin()->second->getCollisionTimes()); };
    if (info->getResultCount() + 1 != timeSteps())
        QEL_LOG(qel::log::Warning, "trajectorycommand", "results should be one less to timesteps in proper motion!");
    updateProcessed(-1);
    updateText(QStringLiteral("do proper motion..."));
    auto unit = groupMap->find(element);
    if (unit == groupMap->end() || !unit->second) {
        QEL_LOG(qel::log::Warning, "trajectorycommand", "proper motion can not find element in elements map?");
        return false;
    }
    const qel::collision::ElementSet moving = *unit->second;

    // Members that can never give way (a shift of length 0) are left out of later rounds, so
    // the rounds end; the rounds themselves are capped, since shifts in changing directions
    // need not reach a member's radius.
    qel::collision::ElementSet unresolvable;
    for (int round = 0; round < MaxProperMotionRounds; ++round) {
        const quint64 t = timeSteps() - 1;
        qel::collision::CollisionGroup::ElementFaceMap faceMap;
        for (const auto &part : *partMap)
            faceMap[part.first.get()];
        for (auto &partner : *groups) {
            if (!partner.second || std::any_of(moving.begin(), moving.end(), [&partner](const qel::collision::ElementHandle &m) {
                    return m.get() == partner.first;
                }))
                continue;
            auto partnerPose = m_MatrixMap.end();
            for (auto it = m_MatrixMap.begin(); it != m_MatrixMap.end(); ++it)
                if (it->first.get() == partner.first)
                    partnerPose = it;
            if (partnerPose == m_MatrixMap.end())
                continue;
            for (const qel::collision::ElementHandle &model : moving) {
                auto own = groups->find(model.get());
                auto modelPose = m_MatrixMap.find(model);
                if (own == groups->end() || !own->second || modelPose == m_MatrixMap.end())
                    continue;
                own->second->calculateCollidingFacesPerModel(t, partner.second, modelPose->second, partnerPose->second,
                                                             faceMap);
            }
        }

        bool moved = false;
        for (auto &entry : *groupMap) {
            if (entry.first->getTypeName() != SceneTrajectoryGroup::TypeName || !entry.second)
                continue;
            auto *group = dynamic_cast<SceneTrajectoryGroup *>(entry.first.get());
            if (!group) {
                QEL_LOG(qel::log::Warning, "trajectorycommand", "element declared as trajectorygroup but its cast is not!?");
                continue;
            }
            SceneTrajectoryGroup::ProperMotionMap &motions = group->getProperMotionMap();
            const bool ofMovedUnit = entry.first.get() == element.get();
            const qel::collision::ElementSetPtr members = entry.second;
            int i = 0;
            for (const qel::collision::ElementHandle &member : *members) {
                updateText(QStringLiteral("do proper motion for element") + group->getName() +
                           QStringLiteral(". Calculating model ") + QString::number(i++) + QStringLiteral(" of") +
                           QString::number(members->size()));
                if (unresolvable.count(member))
                    continue;
                auto motion = motions.find(member.get());
                if (motion == motions.end()) {
                    QEL_LOG(qel::log::Warning, "trajectorycommand", "could not find proper motion infos for element %s",
                            member->getName().toLocal8Bit().constData());
                    unresolvable.insert(member);
                    continue;
                }
                SceneTrajectoryGroup::ProperMotionInfo &limits = motion->second;
                if (m_UseStackingForProperMotion && (limits.stacking + limits.stepping) * f > limits.radius * f)
                    continue;
                auto faces = faceMap.find(member.get());
                if (faces == faceMap.end()) {
                    QEL_LOG(qel::log::Warning, "trajectorycommand", "could not find the sceneElement in the model face map");
                    continue;
                }
                auto pose = m_MatrixMap.find(member);
                if (faces->second.empty() || pose == m_MatrixMap.end())
                    continue;
                const Matrix4 kept = pose->second;
                const Vector4 shift =
                    properMotionShift(faces->second, kept, info->getDirection(), ofMovedUnit, limits.stepping * f);
                if (shift.length() == 0.0) {
                    // No face counts now, or the stepping is 0: only the latter never changes.
                    if (limits.stepping * f == 0.0)
                        unresolvable.insert(member);
                    continue;
                }
                auto delta = m_Deltas.find(member);
                if (!m_UseStackingForProperMotion && delta != m_Deltas.end() &&
                    (delta->second + shift).length() > limits.radius * f)
                    continue;
                // The candidate pose is the step's own pose of the member moved by the shift
                // in the scene; the member's transform gets the same shift in its parent's frame.
                Matrix4 candidatePose = kept;
                candidatePose.setColumn(3, kept.getColumn(3) + shift);
                pose->second = candidatePose;
                qel::collision::GroupBindingMap testGroups, testParts;
                reBuildPartAndVCGMaps(entry.first, members, member, groupMap, partMap, testGroups, testParts,
                                      m_CheckOnlyAgainstOwnGroup);
                qel::collision::ElementHandle tested = member;
                const bool freeTest = memberTestIsFree(tested, testGroups, testParts);
                if (!freeTest) {
                    pose->second = kept;
                    continue;
                }
                if (m_UseStackingForProperMotion)
                    limits.stacking += limits.stepping;
                else if (delta != m_Deltas.end())
                    delta->second = delta->second + shift;
                else
                    m_Deltas.emplace(member, shift);
                tested->setTransformMatrix(shiftedTransform(tested, shift));
                moved = true;
            }
        }

        if (!moved) {
            if (info->getResultCount() + 1 != timeSteps())
                QEL_LOG(qel::log::Warning, "trajectorycommand",
                        "results should be one less to timesteps on proper motion failed!");
            return false;
        }

        makeCopyTo(groups, m_SecondGroupsCopy, true, m_SecondMatricesCopy);
        if (m_ProperMotionBounds.size() % 2 == 0)
            m_ProperMotionBounds.push_back(t);
        calculateCollision(element, handler, transform, groupMap, partMap, groups, false);
        if (canMove(groups, element, groupMap, transform)) {
            element->setTransformMatrix(transform);
            qel::collision::Handler::getInstance()->syncTimeT();
            cleanUpCopy(m_SecondGroupsCopy, m_SecondMatricesCopy);
            info->addResult(transform);
            m_MatrixMapList.push_back(m_MatrixMap);
            info->checkForMainVertice();
            info->continueTrajectory(element, handler, groupMap, partMap, lambda);
            return true;
        }
        // Still blocked: the new time step (with the members in their new places) is now the
        // blocked one; the accepted steps' poses stay as they were computed.
        cleanUpCopy(m_SecondGroupsCopy, m_SecondMatricesCopy);
    }
    QEL_LOG(qel::log::Warning, "trajectorycommand", "proper motion stopped after %d rounds", MaxProperMotionRounds);
    return false;
}

void TrajectoryCommand::resetProperMotionStacking(qel::collision::GroupBindingMap *groupMap)
{
    using qel::scene::trajectory::SceneTrajectoryGroup;
    if (!groupMap)
        return;
    for (auto &unit : *groupMap) {
        if (unit.first->getTypeName() != SceneTrajectoryGroup::TypeName)
            continue;
        if (auto *group = dynamic_cast<SceneTrajectoryGroup *>(unit.first.get()))
            group->resetStacking();
        else
            QEL_LOG(qel::log::Warning, "trajectorycommand", "element declared as trajectorygroup but its cast is not!?");
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
