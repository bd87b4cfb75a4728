#pragma once

#include "kernel/branwick/Saver.h"

namespace qel {
namespace io {
namespace scene {
namespace ply {

/// Writes a mesh as a binary little-endian PLY file with float positions and vertex
/// colours, plus face colours when the mesh carries them.
class PLYSaver : public qel::io::scene::Saver
{
public:
    bool save() override;
};

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
