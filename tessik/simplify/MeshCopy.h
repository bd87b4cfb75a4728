#pragma once

#include "tessik/TessikExport.h"

#include <atomic>

namespace qel {
namespace scene {
class CMeshO;
}
namespace lod {
namespace simplify {

/// Copies source into target (expected empty) for simplification: the same optional face
/// components are switched on, then the box, the vertices and the faces (flags, normals,
/// colours, marks, texture coordinates, quality) are copied with their corners pointing
/// into the copy, and the copy's face-face and vertex-face topology is rebuilt.
///
/// abort (may be null) is read before every face, every few thousand vertices and between
/// the stages; once it is set the copy stops at once and false is returned (target then
/// holds a partial copy that the caller discards). The vertices and faces are copied by
/// ranges, one thread per usable core; source is only read, and the call returns once
/// every thread is done.
TESSIK_EXPORT bool copyForSimplification(const qel::scene::CMeshO &source, qel::scene::CMeshO &target,
                                         const std::atomic<bool> *abort);

} // namespace simplify
} // namespace lod
} // namespace qel
