#pragma once

#include "kernel/KernelExport.h"

namespace qel {
namespace main {

/// Changes of the open project that its scene's changed flag does not see: report
/// documents made, changed, renamed or deleted, and edits of the collision results (groups
/// renamed, merged, recoloured or deleted, faces moved, time steps deleted). The questions
/// before work is given up (Exit, New project, Load project, a received project) ask when
/// the scene changed or this record is marked; a project load, a project save and a new
/// project clear it.
///
/// Thread-safe (an atomic flag): documents and collision edits change on any thread.
class KERNEL_EXPORT ProjectChanges
{
public:
    /// Something of the project changed that only a project save keeps.
    static void mark();
    /// The project on disk (or the new, empty one) holds everything: nothing is unsaved.
    static void clear();
    static bool isMarked();
};

} // namespace main
} // namespace qel
