#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CMeshO.h"

namespace qel {
namespace scene {
namespace mesh {

/// Face-face adjacency (switched on when needed). For each edge of a live face: the
/// face across it and that face's edge index. A border edge points at its own face.
/// Where more than two faces share an edge (non-manifold scans) they are linked in a
/// ring, so walking FFp around the edge visits each of them once. Deleted faces get
/// null links.
OSTREL_EXPORT void updateFaceFaceTopology(CMeshO &m);

/// Vertex-face adjacency (the face part switched on when needed): every vertex's fan
/// start is cleared; then each live face, corner 0, 1, 2 in order, is pushed in front
/// of its vertex's fan. Walking v.VFp(), then f.VFp(i) visits every live face of v.
OSTREL_EXPORT void updateVertexFaceTopology(CMeshO &m);

/// Both adjacencies, exactly as updateFaceFaceTopology and then updateVertexFaceTopology
/// give them, in one pass: the face-face links are gathered from the vertices' fans, so no
/// table of all edges is built. The way for callers that want both.
OSTREL_EXPORT void updateTopology(CMeshO &m);

/// Border edges from face-face adjacency: an edge is on the border exactly when its
/// neighbour is the face itself. Needs updateFaceFaceTopology first.
OSTREL_EXPORT void updateFaceBorderFromFF(CMeshO &m);
/// Border edges without adjacency: edges of the live faces are sorted and an edge that
/// occurs once is on the border (an edge shared by three faces is not).
OSTREL_EXPORT void updateFaceBorderFromNone(CMeshO &m);
/// Clears every vertex's border flag and sets it on both ends of each border edge of a
/// live face.
OSTREL_EXPORT void updateVertexBorderFromFaceBorder(CMeshO &m);

/// Calls f(face, corner) for every face of v's fan (needs vertex-face adjacency).
template <typename Fn>
void forEachFaceAroundVertex(const CVertexO &v, Fn &&f)
{
    CFaceO *face = v.VFp();
    int corner = v.VFi();
    while (face != nullptr) {
        CFaceO *next = face->VFp(corner);
        const int nextCorner = face->VFi(corner);
        f(*face, corner);
        face = next;
        corner = nextCorner;
    }
}

} // namespace mesh
} // namespace scene
} // namespace qel
