#pragma once

#include "marrable/ProjectEventIds.h"

namespace qel {
namespace project {

// The "Project" events this library fires and listens to.
namespace projectevents = qel::history::projectevents;

} // namespace project
} // namespace qel
