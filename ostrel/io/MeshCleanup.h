#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/mesh/CMeshO.h"

#include <QString>
#include <functional>

namespace qel {
namespace io {
namespace scene {

/// The clean-up every freshly read mesh goes through before it enters the scene: merge
/// duplicate vertices (dropping the faces that collapse), drop unreferenced vertices,
/// compact both arrays, compute normals, the bounding box and the adjacency, and move
/// the mesh so that its box is centred at the origin.
class OSTREL_EXPORT MeshCleanup
{
public:
    /// Receives the percentage and the (untranslated) text of each step.
    using Progress = std::function<void(int percent, const char *text)>;

    /// Runs the pipeline. `ioMask` tells what the file held (io mask bits); vertex
    /// normals read from the file are kept. Returns the box centre before the move,
    /// which is where the mesh lay in the file.
    static qel::scene::Point3d run(qel::scene::CMeshO &mesh, int ioMask, const Progress &progress);
};

} // namespace scene
} // namespace io
} // namespace qel
