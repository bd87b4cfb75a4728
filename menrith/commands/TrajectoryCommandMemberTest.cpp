// Testing one member model of a trajectory group on its own, cut out of its part.

#include "menrith/commands/TrajectoryCommand.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/CollisionTypes.h"

#include <memory>

namespace qel {
namespace commands {
namespace trajectory {

using qel::collision::ElementHandle;
using qel::collision::ElementSet;
using qel::collision::ElementSetPtr;
using qel::collision::GroupBindingMap;

namespace {

// Decides whether a single member can stay at a candidate pose without touching other models.
// reBuildPartAndVCGMaps prepares test maps in which the member is a unit of its own and absent
// from its former one, and memberTestIsFree runs a detection on them and compares the collected
// faces. The candidate pose must already be in m_MatrixMap, because both the detection and the
// face comparison take their poses from there. Sets are copied before a member is removed, so the
// run's own maps keep their contents.
ElementSetPtr without(const ElementSetPtr &set, const ElementHandle &member)
{
    ElementSetPtr copy(set ? new ElementSet(*set) : new ElementSet());
    copy->erase(member);
    return copy;
}

} // namespace

void TrajectoryCommand::reBuildPartAndVCGMaps(ElementHandle group, ElementSetPtr groupSet, ElementHandle member,
                                              GroupBindingMap *groupMap, GroupBindingMap *partMap,
                                              GroupBindingMap &testGroupMap, GroupBindingMap &testPartMap,
                                              bool ownGroupOnly)
{
    // With ownGroupOnly the test sees just this group; otherwise it starts from all units of the
    // run.
    if (ownGroupOnly)
        testGroupMap[group] = groupSet;
    else if (groupMap)
        testGroupMap = *groupMap;
    // For a group {A, B, C} and member B this leaves {A, C}, and the emplace at the end adds B
    // with {B}, so B is tested against its former companions too.
    testGroupMap[group] = without(testGroupMap[group], member);

    if (partMap)
        testPartMap = *partMap;
    for (auto it = testPartMap.begin(); it != testPartMap.end();) {
        if (it->first == member) {
            // Replaces the pointer in the test map only; changing the set in place would alter the
            // one shared with partMap.
            it->second.reset(new ElementSet{member});
        } else if (it->second && it->second->count(member)) {
            it->second = without(it->second, member);
        } else if (ownGroupOnly) {
            // Parts that neither are the member nor contain it drop out of an own-group test.
            // erase already returns the next entry, so the increment below must be skipped.
            it = testPartMap.erase(it);
            continue;
        }
        ++it;
    }
    testGroupMap.emplace(member, ElementSetPtr(new ElementSet{member}));
}

bool TrajectoryCommand::memberTestIsFree(ElementHandle &member, GroupBindingMap &testGroupMap,
                                         GroupBindingMap &testPartMap)
{
    // A private handler: the pass must neither disturb the chosen handler's state nor record
    // a time step; it only collects the faces near each model.
    std::unique_ptr<qel::collision::CollisionHandler> handler(
        qel::collision::CollisionTypes::getInstance()->copyChoosenHandler(true));
    // Without a handler nothing can be proven, so the member counts as not free and the callers
    // keep its old pose.
    if (!handler)
        return false;
    handler->setMethod(qel::collision::CollisionHandler::FaceMap);
    auto *detect = new qel::commands::collision::DetectCollision(member, testPartMap, testGroupMap, nullptr, m_MatrixMap);
    detect->setHandler(handler.get());
    // Has to run synchronously: the face map is read right afterwards, and the handler lives only
    // until this method returns.
    qel::main::Overseer::getInstance()->getCommandProcessor()->processCommand(detect, qel::main::Command::Synchronous,
                                                                             false);

    const qel::collision::ModelFaceMap &faces = handler->getModelFaceMap();
    auto own = faces.find(member.get());
    if (own == faces.end())
        return true;
    auto poseOf = [this](const qel::scene::SceneElement *e, Matrix4 &out) {
        for (auto &entry : m_MatrixMap)
            if (entry.first.get() == e) {
                out = entry.second;
                return true;
            }
        return false;
    };
    Matrix4 memberPose;
    if (!poseOf(member.get(), memberPose))
        return false;
    qel::collision::CollisionGroup mine(-1, true);
    for (const qel::scene::CFaceO *face : own->second)
        mine.addFace(face);
    // Only pairs that include the member matter; two other models touching each other do not make
    // the test fail.
    for (const auto &entry : faces) {
        Matrix4 otherPose;
        if (entry.first == member.get() || entry.second.empty() || !poseOf(entry.first, otherPose))
            continue;
        qel::collision::CollisionGroup other(-1, true);
        for (const qel::scene::CFaceO *face : entry.second)
            other.addFace(face);
        if (mine.hasFaceCollision(&other, memberPose, otherPose, true))
            return false;
    }
    return true;
}

} // namespace trajectory
} // namespace commands
} // namespace qel
