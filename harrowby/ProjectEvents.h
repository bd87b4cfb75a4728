#pragma once

#include "kernel/main/events/ProjectEvents.h"

namespace qel {
namespace project {

// The "Project" events this library fires and listens to, declared once with the
// framework's event registry (the history, below this library, answers them too).
namespace projectevents = qel::events::project;

} // namespace project
} // namespace qel
