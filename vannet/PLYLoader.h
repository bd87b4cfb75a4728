#pragma once

#include "ostrel/io/Loader.h"

namespace qel {
namespace io {
namespace scene {
namespace ply {

/// Reads Stanford PLY files (ASCII, binary little and big endian) into a MeshModel.
class PLYLoader : public qel::io::scene::Loader
{
public:
    bool checkMemory(QString fileName) override;
    bool load() override;

    /// The reader's progress: 0 to 100 mapped onto 0 to 75; false once aborted.
    bool importProgress(int position, const char *text);
};

} // namespace ply
} // namespace scene
} // namespace io
} // namespace qel
