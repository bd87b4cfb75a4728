#pragma once

#include "ostrel/OstrelExport.h"

#include <functional>

namespace qel {
namespace scene {

class Scene;

/// Who holds the scene's structure lock, as a command that adds, removes or re-hangs
/// elements must know it. Two kinds of work take the lock: brief work that ends by itself
/// (the collision module's detection passes, one per finished move) and long computations
/// (a trajectory, an indentation search or its refinement). A structure change waits for
/// the brief work and is refused while a computation runs: it would change the models
/// under the computation's feet.
namespace structureholders {

/// Registers how to wait for the brief holders (the collision controller registers its
/// wait for the requested passes while it exists; an empty function unregisters). Any
/// thread.
OSTREL_EXPORT void setBriefHoldersWait(std::function<void()> wait);

/// Waits for the brief holders, then tells whether a computation still holds the scene's
/// structure. On the application thread the registered wait keeps its events moving.
OSTREL_EXPORT bool heldByComputation(const Scene &scene);

} // namespace structureholders
} // namespace scene
} // namespace qel
