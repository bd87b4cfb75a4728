#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CMeshO.h"

#include <cstddef>
#include <vector>

namespace qel {
namespace scene {
namespace mesh {

/// Merges live vertices at exactly the same position into the one with the lowest
/// index: faces are re-pointed to it and the others are flagged deleted. With
/// removeDegenerate, faces that then use one vertex twice are flagged deleted as well.
/// Everything else (non-manifold edges, folded or overlapping faces of a scan) is kept
/// face for face. Positions holding NaN are never merged. Hashes positions: linear time.
/// Returns the number of vertices flagged deleted.
OSTREL_EXPORT int removeDuplicateVertices(CMeshO &m, bool removeDegenerate = true);

/// Flags live faces deleted that use one vertex for two corners (or have a missing
/// corner). Returns how many.
OSTREL_EXPORT int removeDegenerateFaces(CMeshO &m);

/// Flags live vertices deleted that no live face uses. Returns how many.
OSTREL_EXPORT int removeUnreferencedVertices(CMeshO &m);

/// Drops deleted vertex slots; returns old index -> new index (CMeshO::REMOVED for
/// dropped slots).
inline std::vector<std::size_t> compactVertices(CMeshO &m) { return m.compactVertexVector(); }
/// Drops deleted face slots; returns old index -> new index.
inline std::vector<std::size_t> compactFaces(CMeshO &m) { return m.compactFaceVector(); }

} // namespace mesh
} // namespace scene
} // namespace qel
