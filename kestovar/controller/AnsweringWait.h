#pragma once

#include <functional>

namespace qel {
namespace collision {

/// Tries tryTake until it succeeds, for the application thread waiting for a lock that a
/// command thread may hold while it hands this thread work: between tries the thread's
/// events run (user input excluded), so that work runs and the holder can let go. The
/// caller may be gone when this returns if those events closed it: callers that can be
/// closed check for that afterwards.
void waitAnswering(const std::function<bool()> &tryTake);

} // namespace collision
} // namespace qel
