#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrPointer.h"

namespace qel {
namespace scene {
namespace diagram {

class SceneReferencePlane;

/// The global scene's first reference plane as its last element change left it, for
/// readers that must not wait for the scene's locks: the collision window's "DIP" and
/// "DIP-Direction" columns, filled on the application thread and by exports on command
/// threads that hold the collision controller's locks (the scene's data lock would invert
/// against the controller, which answers element additions under it).
///
/// Follows SCENE_ELEMENT_ADDED and SCENE_ELEMENT_REMOVED, which the scene fires on the
/// changing thread with its data lock held and its element list already changed: the
/// plane is looked up there, never on the reader's thread. No structure counter is taken,
/// so no structure change is ever refused because of a reader.
namespace currentreferenceplane {

/// Starts following the global scene (module start-up; again is harmless) and takes its
/// current plane when the scene's data lock is free at once (else the next read does).
QUARROW_EXPORT void follow();

/// Stops following and lets the handles go (the module's end, while the program's objects
/// still exist: the last handle of a plane may delete it).
QUARROW_EXPORT void stop();

/// The plane; null without one (or before follow). Any thread; waits for no lock that a
/// change or a computation holds. The handle keeps the plane alive while it is read, even
/// when a change removes it from the scene meanwhile.
QUARROW_EXPORT qel::util::VyrPointer<SceneReferencePlane> get();

} // namespace currentreferenceplane
} // namespace diagram
} // namespace scene
} // namespace qel
