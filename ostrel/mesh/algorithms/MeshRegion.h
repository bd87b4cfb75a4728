#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/mesh/CMeshO.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace qel {
namespace scene {
namespace mesh {

/// The edge-connected regions of a set of candidate faces of one mesh.
///
/// Two candidates belong to one region when a chain of candidates joins them, each
/// sharing an edge with the next. Edges are taken from the face-face adjacency when the
/// mesh keeps it; otherwise they are found from the faces' corners, so neither vertex-face
/// nor face-face adjacency is needed. The regions are computed once, by joining sets, and
/// never by following adjacency chains: links that point at deleted faces, at faces of
/// another mesh, outside the face array or in circles (broken fans of scans) are ignored
/// or harmless, and the work is linear in the number of candidates.
///
/// The object keeps a reference to the mesh only while it is being built; the mesh must
/// not change during construction. Costs a few bytes per face of the mesh.
class OSTREL_EXPORT FaceRegions
{
public:
    static constexpr unsigned int None = std::numeric_limits<unsigned int>::max();

    /// Candidates by index in any order; duplicates, indices outside the face array,
    /// deleted faces and faces without corners are dropped.
    FaceRegions(const CMeshO &mesh, const std::vector<unsigned int> &candidates);

    bool isCandidate(std::size_t face) const
    {
        return face < m_Root.size() && m_Root[face] != None;
    }
    /// The candidates that remained, ascending.
    const std::vector<unsigned int> &candidates() const { return m_Candidates; }
    /// The region holding the face, ascending; empty when the face is no candidate.
    std::vector<unsigned int> regionOf(std::size_t face) const;
    /// Number of regions among the candidates.
    std::size_t regionCount() const;

private:
    unsigned int find(unsigned int face);
    void join(unsigned int a, unsigned int b);
    void joinThroughAdjacency(const CMeshO &mesh);
    void joinThroughSharedEdges(const CMeshO &mesh);

    std::vector<unsigned int> m_Candidates;
    /// Per face of the mesh: None for non-candidates, else the region's representative
    /// (after construction every entry points at its root directly).
    std::vector<unsigned int> m_Root;
};

/// The live face nearest to the point (same coordinates as the mesh's vertices), or
/// None when the mesh has no live face with three corners. Ties go to the lower index.
OSTREL_EXPORT unsigned int nearestFace(const CMeshO &mesh, const Point3d &point);

} // namespace mesh
} // namespace scene
} // namespace qel
