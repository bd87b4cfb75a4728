/*
 * Keeps a proof that two faces collide and checks it again for other poses without a new search. A
 * witness is a meeting of a member face and a partner face, plus, for each face, a corner with a
 * vertex near it on the other side. take() finds the corners by searching the collision groups,
 * and adopt() copies them from a finished contact proof. holds() then needs only the stored
 * pointers and a set of poses, so the faces, vertices and elements must outlive the witness.
 */
#include "menrith/commands/MeetingWitness.h"

#include "kestovar/groups/CollisionGroup.h"
#include "ostrel/mesh/CMeshO.h"

#include <array>
#include <cmath>

namespace qel {
namespace commands {
namespace trajectory {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using qel::collision::CollisionHandler;
using qel::collision::ElementMatrixMap;
using qel::scene::CFaceO;
using qel::scene::CVertexO;
using qel::scene::SceneElement;
using Matrix = qel::math::Matrix<double, 4, 4>;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

// Searches linearly, because the map's keys are smart pointers and the caller has a raw one. The
// result points into poses and lives no longer than that map; null means that the element has no
// pose.
const Matrix *poseOf(const ElementMatrixMap &poses, const SceneElement *element)
{
    for (const auto &entry : poses)
        if (entry.first.get() == element)
            return &entry.second;
    return nullptr;
}

bool isMember(const qel::collision::ElementSet &members, const SceneElement *element)
{
    for (const auto &member : members)
        if (member.get() == element)
            return true;
    return false;
}

/// A vertex placed by m, as the query workers place it.
Vector4 placed(const Matrix &m, const CVertexO *v)
{
    // A null vertex gives a default vector, which findNearCorner never measures because it skips
    // null corners.
    return v ? m * Vector4(v->P()[0], v->P()[1], v->P()[2], 1.0) : Vector4();
}

} // namespace

// Looks for any corner of the face with a vertex of the other side within the distance. The first
// hit ends the search, so it need not be the closest pair. Without a hit, out is left as it was.
bool MeetingWitness::findNearCorner(const CFaceO *face, const Matrix &pose, bool movedFace,
                                    const std::vector<const CollisionGroups *> &others, const ElementMatrixMap &poses,
                                    quint64 t, double distance, NearCorner &out)
{
    // A corner that made the face part of its groups has its near vertex on the other side,
    // which the pass put into that side's groups as well: their corners are all to look at.
    // Each vertex is placed once (as CollisionHandler::nearerThan places it) and measured against the three.
    std::array<Vector4, 3> corners;
    for (int k = 0; k < 3; ++k)
        corners[std::size_t(k)] = placed(pose, face->V(k));
    for (const CollisionGroups *store : others) {
        const Matrix *otherPose = poseOf(poses, store->getSceneElement());
        // An element without a pose cannot be placed, so its groups are passed over, as is a store
        // without a list for time t.
        CollisionGroups::GroupList *list = otherPose ? store->getCollisionGroupTimeT(size_t(t)) : nullptr;
        if (!list)
            continue;
        for (const CollisionGroup *group : *list)
            for (const CFaceO *f : group->getFaces())
                for (int j = 0; j < 3; ++j) {
                    const CVertexO *w = f->V(j);
                    if (!w || w->IsD())
                        continue;
                    const Vector4 pw = placed(*otherPose, w);
                    for (int k = 0; k < 3; ++k) {
                        const CVertexO *corner = face->V(k);
                        if (!corner || corner->IsD())
                            continue;
                        const Vector4 &pc = corners[std::size_t(k)];
                        // The point on the member side goes first in both cases, which is also the
                        // order holds() uses for its two distance tests.
                        if (movedFace ? CollisionHandler::placedNearer(pc, pw, distance)
                                      : CollisionHandler::placedNearer(pw, pc, distance)) {
                            out = NearCorner{corner, store->getSceneElement(), w};
                            return true;
                        }
                    }
                }
    }
    return false;
}

bool MeetingWitness::take(const Meeting &meeting, const qel::collision::CollisionGroupsMap &groups,
                          const qel::collision::ElementSet &members, const ElementMatrixMap &poses, quint64 t,
                          double distance)
{
    // From here on a failure leaves the witness empty; the members are set only once both corners
    // are found.
    clear();
    const Matrix *memberPose = poseOf(poses, meeting.member);
    const Matrix *partnerPose = poseOf(poses, meeting.partner);
    if (!meeting.faces.first || !meeting.faces.second || !memberPose || !partnerPose)
        return false;
    std::vector<const CollisionGroups *> memberStores, partnerStores;
    for (const auto &entry : groups) {
        // Stores that do not reach time t are left out: one with 5 collision times covers t from 0
        // to 4 and is skipped for t = 5.
        if (!entry.second || t >= entry.second->getCollisionTimes())
            continue;
        (isMember(members, entry.first) ? memberStores : partnerStores).push_back(entry.second);
    }
    // Each face is compared with all stores of the opposite side, so its near vertex may belong to
    // a different element than the one the face meets. That is why a corner records its own
    // element.
    NearCorner memberCorner, partnerCorner;
    if (!findNearCorner(meeting.faces.first, *memberPose, true, partnerStores, poses, t, distance, memberCorner) ||
        !findNearCorner(meeting.faces.second, *partnerPose, false, memberStores, poses, t, distance, partnerCorner))
        return false;
    m_Meeting = meeting;
    m_MemberCorner = memberCorner;
    m_PartnerCorner = partnerCorner;
    return true;
}

// Takes over a proof only if it says Blocked, names both faces, has its member inside the set and
// its partner outside, and both elements have groups stored. Unlike take(), a refusal leaves an
// earlier witness in place.
bool MeetingWitness::adopt(const qel::collision::CollisionHandler::ContactProof &proof,
                           const qel::collision::CollisionGroupsMap &groups, const qel::collision::ElementSet &members)
{
    auto stored = [&groups](const SceneElement *element) {
        auto found = groups.find(element);
        // An entry with a null store counts as absent.
        return found != groups.end() && found->second;
    };
    if (proof.answer != qel::collision::CollisionHandler::ContactProof::Blocked || !proof.memberFace ||
        !proof.partnerFace || !isMember(members, proof.member) || isMember(members, proof.partner) ||
        !stored(proof.member) || !stored(proof.partner))
        return false;
    m_Meeting = Meeting{proof.member, proof.partner, {proof.memberFace, proof.partnerFace}};
    m_MemberCorner = NearCorner{proof.memberCorner, proof.nearMemberPart, proof.nearMember};
    m_PartnerCorner = NearCorner{proof.partnerCorner, proof.nearPartnerPart, proof.nearPartner};
    return true;
}

// True when the stored pair still proves a collision at these poses. False says only that this
// witness does not prove one; other faces may still meet.
bool MeetingWitness::holds(const ElementMatrixMap &poses, double distance) const
{
    if (empty())
        return false;
    const Matrix *memberPose = poseOf(poses, m_Meeting.member);
    const Matrix *partnerPose = poseOf(poses, m_Meeting.partner);
    const Matrix *memberNear = poseOf(poses, m_MemberCorner.near);
    const Matrix *partnerNear = poseOf(poses, m_PartnerCorner.near);
    // Up to four different elements are involved, and each needs a pose.
    if (!memberPose || !partnerPose || !memberNear || !partnerNear)
        return false;
    // All three conditions are required: each face must still have its near vertex, and the faces
    // must still meet. The two point distances are tested first, so the face test runs only when
    // both hold.
    return CollisionHandler::nearerThan(*memberPose, m_MemberCorner.corner, *memberNear, m_MemberCorner.vertex,
                                        distance) &&
           CollisionHandler::nearerThan(*partnerNear, m_PartnerCorner.vertex, *partnerPose, m_PartnerCorner.corner,
                                        distance) &&
           CollisionGroup::facesMeetInGroups(m_Meeting.faces.first, m_Meeting.faces.second, *memberPose, *partnerPose);
}

} // namespace trajectory
} // namespace commands
} // namespace qel
