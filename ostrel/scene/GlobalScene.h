#pragma once

#include "kernel/util/VyrPointer.h"

namespace qel {
namespace scene {

class Scene;

/// The one scene of the running program: the scene "loadmodel" fills and the scene's
/// savepoints are taken from. Until a viewer exists that shows it, the scene module owns
/// it through this holder; the viewer is meant to take this place over, so everything
/// that needs "the" scene asks here and never keeps a scene of its own.
class GlobalScene
{
public:
    /// The global scene, made on first use. Safe from any thread.
    static qel::util::VyrPointer<Scene> get();
    /// Whether a global scene exists now (without making one).
    static bool exists();
    /// Drops the holder's handle; the scene goes once nobody else holds it. The next get
    /// makes a new, empty one.
    static void release();

    GlobalScene() = delete;
};

} // namespace scene
} // namespace qel
