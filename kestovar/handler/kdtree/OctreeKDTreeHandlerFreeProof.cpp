// Answers without a pass, for poses within the reach of the kept widened traversal.

#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"

#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/handler/PartAccess.h"
#include "kestovar/octree/SphereNode.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

using qel::scene::CFaceO;
using qel::scene::CVertexO;
using Vector4 = qel::math::Vector<double, 4>;

/// Per moved part and per partner part, the faces a pass within the kept reach may put
/// into the groups, as one group each (a group's placed box holds each of its faces'
/// placed boxes, so one group meets another exactly where two of their faces meet), and
/// which vertices of the other side lay within the widened distance of each vertex.
struct OctreeKDTreeHandlerThCPLIGL::FreeProof
{
    struct Side
    {
        ElementHandle part;
        std::unique_ptr<CollisionGroup> faces;
        /// Partners only: the faces placed at the kept matrices, where they stay.
        std::shared_ptr<const CollisionGroup::PlacedFaces> placed;
    };
    std::vector<Side> moved;
    std::vector<Side> partners;
    /// A vertex and the side (index into moved for a partner's vertex, into partners for a
    /// moved one) it belongs to.
    struct Near
    {
        std::size_t side;
        const CVertexO *vertex;
    };
    std::unordered_map<const CVertexO *, std::vector<Near>> near;
};

namespace {

void addFacesAround(const CVertexO &v, FaceSet &faces)
{
    qel::scene::mesh::forEachFaceAroundVertex(v, [&faces](CFaceO &face, int) { faces.insert(&face); });
}

} // namespace

bool OctreeKDTreeHandlerThCPLIGL::gatherFreeProof()
{
    // A vertex near a partner at a pose within the reach is one of the kept vertices; its
    // partner vertex lay within the distance plus the reach of it at the kept matrices,
    // which in the partner's coordinates the inverse's stretch may grow (a little more
    // covers the rounding, as for the kept vertices themselves).
    auto proof = std::make_shared<FreeProof>();
    std::map<ElementHandle, std::size_t> movedSide, partnerSide;
    std::vector<FaceSet> movedFaces, partnerFaces;
    auto sideOf = [](std::map<ElementHandle, std::size_t> &sides, std::vector<FaceSet> &faces,
                     const ElementHandle &part) {
        auto found = sides.emplace(part, faces.size());
        if (found.second)
            faces.emplace_back();
        return found.first->second;
    };
    std::vector<CVertexO *> hits;
    std::vector<std::pair<unsigned int, double>> scratch;
    for (const auto &entry : m_Nearby.pairs)
        for (const OctreePair &p : entry.second) {
            if (p.near.empty())
                continue;
            PartnerFrame frame;
            if (!partnerFrame(p, m_Nearby.matrices, frame))
                return false;
            const double radius = (getDistance() + m_Nearby.reach) * frame.radiusFactor;
            const std::size_t a = sideOf(movedSide, movedFaces, p.a);
            const std::size_t b = sideOf(partnerSide, partnerFaces, p.b);
            for (const OctreeSphere::PointList *leaf : p.near)
                for (const CVertexO *v : *leaf) {
                    if (v->IsD())
                        continue;
                    const Vector4 q = frame.toPartner * Vector4(v->P()[0], v->P()[1], v->P()[2], 1.0);
                    const double qq[3] = {q[0], q[1], q[2]};
                    hits.clear();
                    frame.index->within(qq, radius, hits, scratch);
                    if (hits.empty())
                        continue;
                    addFacesAround(*v, movedFaces[a]);
                    std::vector<FreeProof::Near> &partnersOfV = proof->near[v];
                    for (const CVertexO *w : hits) {
                        addFacesAround(*w, partnerFaces[b]);
                        partnersOfV.push_back({b, w});
                        proof->near[w].push_back({a, v});
                    }
                }
        }
    auto sides = [](std::map<ElementHandle, std::size_t> &index, std::vector<FaceSet> &faces,
                    std::vector<FreeProof::Side> &out) {
        out.resize(faces.size());
        for (auto &entry : index) {
            FreeProof::Side &side = out[entry.second];
            side.part = entry.first;
            side.faces.reset(new CollisionGroup(-1, true));
            side.faces->takeFaces(std::move(faces[entry.second]));
        }
    };
    sides(movedSide, movedFaces, proof->moved);
    sides(partnerSide, partnerFaces, proof->partners);
    for (FreeProof::Side &side : proof->partners)
        side.placed = side.faces->placedUnder(*partMatrix(m_Nearby.matrices, side.part));
    m_Nearby.proof = std::move(proof);
    return true;
}

CollisionHandler::ContactProof OctreeKDTreeHandlerThCPLIGL::proveContact(const ElementHandle &model,
                                                                         const GroupBindingMap &units,
                                                                         const ElementMatrixMap &matrices)
{
    ContactProof result;
    if (!reusesNearbyLeaves() || !m_Nearby.valid || m_Nearby.unprovable || getMethod() != GlobalGroups)
        return result;
    auto own = units.find(model);
    // The next pass runs at the distance the settings give now.
    if (own == units.end() || !own->second || distanceFromSettings() != getDistance() ||
        !(m_Nearby.shape == shapeOf(model, units)) ||
        !(displacement(*own->second, m_Nearby.matrices, matrices) <= m_Nearby.reach))
        return result;
    if (!m_Nearby.proof && !gatherFreeProof()) {
        m_Nearby.unprovable = true;
        return result;
    }
    FreeProof &proof = *m_Nearby.proof;
    const double distance = getDistance();
    for (FreeProof::Side &mine : proof.moved) {
        const Matrix *pose = partMatrix(matrices, mine.part);
        if (!pose)
            return result;
        for (FreeProof::Side &other : proof.partners) {
            // Every part but the moved ones stands where it stood when placed.
            const Matrix *otherPose = partMatrix(matrices, other.part);
            CollisionGroup::MeetingFaces met{nullptr, nullptr};
            if (!otherPose)
                return result;
            if (!mine.faces->hasFaceCollision(other.faces.get(), *other.placed, *pose, *otherPose, &met))
                continue;
            // Two faces meet: blocked where both are grouped by a pass here, each having a
            // corner closer than the distance to a vertex of the other side.
            auto nearCorner = [&](const CFaceO *face, bool movedFace, const CVertexO *&corner,
                                  const qel::scene::SceneElement *&nearPart, const CVertexO *&near) {
                for (int k = 0; k < 3; ++k) {
                    const CVertexO *c = face->V(k);
                    auto list = proof.near.find(c);
                    if (list == proof.near.end())
                        continue;
                    for (const FreeProof::Near &n : list->second) {
                        const FreeProof::Side &side = movedFace ? proof.partners[n.side] : proof.moved[n.side];
                        const Matrix *sidePose = partMatrix(matrices, side.part);
                        if (sidePose && (movedFace ? nearerThan(*pose, c, *sidePose, n.vertex, distance)
                                                   : nearerThan(*sidePose, n.vertex, *otherPose, c, distance))) {
                            corner = c;
                            nearPart = side.part.get();
                            near = n.vertex;
                            return true;
                        }
                    }
                }
                return false;
            };
            if (met.first && met.second &&
                nearCorner(met.first, true, result.memberCorner, result.nearMemberPart, result.nearMember) &&
                nearCorner(met.second, false, result.partnerCorner, result.nearPartnerPart, result.nearPartner)) {
                result.answer = ContactProof::Blocked;
                result.member = mine.part.get();
                result.partner = other.part.get();
                result.memberFace = met.first;
                result.partnerFace = met.second;
            } else {
                result = ContactProof();
            }
            return result;
        }
    }
    result.answer = ContactProof::Free;
    return result;
}

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
