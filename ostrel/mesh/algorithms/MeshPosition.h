#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CMeshO.h"

#include <Eigen/Core>

namespace qel {
namespace scene {
namespace mesh {

/// Applies a 4x4 transform (column vectors; the translation in the last column) to the
/// position of every live vertex. With updateNormals, vertex and face normals are
/// mapped by the inverse transpose of the linear part and scaled back to unit length,
/// which keeps them perpendicular under scaling and leaves them alone under a pure
/// translation. The box is not touched; callers recompute or move it.
OSTREL_EXPORT void transformPositions(CMeshO &m, const Eigen::Matrix4d &matrix, bool updateNormals = true);

/// Moves every live vertex by d.
OSTREL_EXPORT void translatePositions(CMeshO &m, const Point3d &d);

} // namespace mesh
} // namespace scene
} // namespace qel
