#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CMeshO.h"

namespace qel {
namespace scene {
namespace mesh {

/// Face normal of every live face as (b - a) x (c - a): its length is twice the area.
OSTREL_EXPORT void updateFaceNormals(CMeshO &m);
/// As updateFaceNormals, then scaled to unit length (a degenerate face keeps zero).
OSTREL_EXPORT void updateFaceNormalsNormalized(CMeshO &m);
/// Vertex normals as the sum of the (area-weighted) normals of the live faces around
/// each live, readable and writable vertex; then vertex and face normals are scaled to
/// unit length where they are not zero.
OSTREL_EXPORT void updateVertexNormalsNormalizedFaceNormalized(CMeshO &m);

/// Recomputes the mesh's box from its live vertices (empty when there is none).
OSTREL_EXPORT void updateBoundingBox(CMeshO &m);

} // namespace mesh
} // namespace scene
} // namespace qel
