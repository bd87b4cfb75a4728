#pragma once

#include "kernel/KernelExport.h"

#include <functional>

namespace qel {
namespace main {

/// Deletes an object that other threads may still be calling through its event listeners,
/// once none of those calls runs any more. The owner's registrations must be gone first,
/// so that no call begins meanwhile (unregisterAllEventFunctionsOf with
/// EventManager::CallsElsewhere::Leave, which does not wait).
///
/// Off the application thread it waits for the calls running elsewhere, then runs
/// deletion. The application thread never waits for background work: there it looks
/// again a few milliseconds later from its event loop, as often as needed. Before every
/// look, released is asked: false (a handle took the object again meanwhile) ends the
/// attempt without deleting; the object's next release comes back here. deletion runs at
/// most once, on whichever thread the last look runs.
KERNEL_EXPORT void deleteWhenUncalled(const void *owner, std::function<bool()> released,
                                      std::function<void()> deletion);

} // namespace main
} // namespace qel
