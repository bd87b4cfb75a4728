#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/mesh/MeshPoint3.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qel {
namespace scene {

class CMeshO;

namespace mesh {

/// A bounding-volume hierarchy over the live faces of one mesh, in the mesh's own
/// coordinates, for ray picking: instead of testing every face on every click, only the
/// faces whose boxes the ray passes are handed to the caller, nearest boxes first, and
/// boxes farther than the best hit so far are skipped.
///
/// Built once per mesh (a few hundred milliseconds for a million faces); it refers to
/// faces by index and must be rebuilt when the mesh's faces or positions change.
class OSTREL_EXPORT FaceRayTree
{
public:
    explicit FaceRayTree(const CMeshO &mesh);

    /// Calls test(face index) for every face whose box the ray q0 + t (q1 - q0), t >= 0,
    /// passes and whose box is not farther than the best ray parameter test returned so
    /// far (inclusive, with a small tolerance, so equal hits are all seen). test returns
    /// the best parameter after its test (infinity while nothing was hit). Ray parameters
    /// do not change under affine maps, so a caller may test faces in other coordinates.
    void traverse(const Point3d &q0, const Point3d &q1, const std::function<double(std::uint32_t)> &test) const;

    std::size_t faceCount() const { return m_Faces.size(); }
    std::size_t nodeCount() const { return m_Nodes.size(); }

private:
    struct Node
    {
        double lo[3];
        double hi[3];
        // Leaves: first face in m_Faces and count; inner nodes: count 0, children at
        // first and first + 1.
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    bool entry(const Node &node, const double origin[3], const double inverse[3], double &t) const;

    std::vector<Node> m_Nodes;
    std::vector<std::uint32_t> m_Faces;
};

} // namespace mesh
} // namespace scene
} // namespace qel
