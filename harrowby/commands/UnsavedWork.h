#pragma once

#include "harrowby/HarrowbyExport.h"

namespace qel {
namespace commands {
namespace project {

/// Whether the open project holds work that no save has kept: a scene that is not clean
/// and changed, or a change the scene's flag does not see (report documents, collision
/// edits: qel::main::ProjectChanges). What the Exit, New project, Load project and
/// received-project questions read.
HARROWBY_EXPORT bool hasUnsavedWork();

/// Everything of the project is on disk or was given up: the scene's changed flag and the
/// other changes are cleared (after a load, a save with a name, a new project).
HARROWBY_EXPORT void markProjectSaved();

} // namespace project
} // namespace commands
} // namespace qel
