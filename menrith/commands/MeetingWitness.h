#pragma once

#include "menrith/MenrithExport.h"
#include "kestovar/handler/CollisionHandler.h"
#include "menrith/commands/TrajectoryCommand.h"

namespace qel {
namespace commands {
namespace trajectory {

/// Proof that a pose is blocked, kept from a blocked step decision and checked again at
/// later poses in a few microseconds instead of a detection pass.
///
/// It names the two faces the decision found meeting (one of a model of the moved unit, one
/// of a partner) and, for each, a corner with a vertex of the other side closer than the
/// collision distance. Where at a new pose both corners still have that vertex that close
/// and the two faces still meet, a pass of a handler whose groups hold every near vertex
/// (CollisionHandler::groupsHoldEveryNearVertex) would put both faces into their models'
/// groups, and the step decision would find them (or another pair) meeting: the pose is
/// blocked, exactly as the pass would decide. Where the check fails, nothing is proven.
///
/// Vertex and face pointers point into the models' meshes, which a run keeps unchanged.
class MENRITH_EXPORT MeetingWitness
{
public:
    using Meeting = TrajectoryCommand::Meeting;

    /// Takes the meeting the step decision found at step t of groups (members: the moved
    /// unit's models) and looks up a near vertex for a corner of each face among the other
    /// side's group vertices of that step, measured at poses. False (and the witness left
    /// empty) when the meeting has no faces or a corner has no near vertex there.
    bool take(const Meeting &meeting, const qel::collision::CollisionGroupsMap &groups,
              const qel::collision::ElementSet &members, const qel::collision::ElementMatrixMap &poses, quint64 t,
              double distance);
    /// Takes a handler's proof of a blocked pose (CollisionHandler::proveContact) where its
    /// member is one of members and its partner is not, and both have stores in groups
    /// (so the step decision tests them against each other). False (and the witness left
    /// as it was) otherwise.
    bool adopt(const qel::collision::CollisionHandler::ContactProof &proof,
               const qel::collision::CollisionGroupsMap &groups, const qel::collision::ElementSet &members);
    /// Whether the witness proves poses blocked at the distance (false when empty).
    bool holds(const qel::collision::ElementMatrixMap &poses, double distance) const;
    bool empty() const { return !m_Meeting.faces.first; }
    void clear() { *this = MeetingWitness(); }

private:
    /// A corner of a meeting face and a vertex of the other side closer than the distance.
    struct NearCorner
    {
        const qel::scene::CVertexO *corner = nullptr;
        const qel::scene::SceneElement *near = nullptr;
        const qel::scene::CVertexO *vertex = nullptr;
    };
    /// A corner of face (of model, placed by pose) with a vertex of the stores' step t groups
    /// closer than distance; movedFace tells which side face is on.
    static bool findNearCorner(const qel::scene::CFaceO *face, const qel::math::Matrix<double, 4, 4> &pose,
                               bool movedFace, const std::vector<const qel::collision::CollisionGroups *> &others,
                               const qel::collision::ElementMatrixMap &poses, quint64 t, double distance,
                               NearCorner &out);

    Meeting m_Meeting;
    NearCorner m_MemberCorner;
    NearCorner m_PartnerCorner;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
