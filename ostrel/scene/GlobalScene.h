#pragma once

#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"

namespace qel {
namespace scene {

class Scene;

/// The one scene of the running program: the scene "loadmodel" fills and the scene's
/// savepoints are taken from. The viewer (ostrel/gui/Viewer.h) holds it; this is a
/// short way to it for code that has no other use for the viewer (the same as
/// qel::scene::_GlobalScene).
class OSTREL_EXPORT GlobalScene
{
public:
    /// The global scene, made on first use. Safe from any thread.
    static qel::util::VyrPointer<Scene> get();
    /// Whether a global scene exists now (without making one).
    static bool exists();
    /// Drops the viewer's handle; the scene goes once nobody else holds it. The next get
    /// makes a new, empty one.
    static void release();

    GlobalScene() = delete;
};

} // namespace scene
} // namespace qel
