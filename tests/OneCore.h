#pragma once

#include <sched.h>

namespace testsupport {

/// How many cores the calling thread may run on (0 when that cannot be read). The engine
/// sizes its thread splits by this, so a test that compares one core against several
/// needs at least two.
inline int usableCoreCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

/// Runs fn with the calling thread confined to the first core it may use (threads it
/// starts meanwhile inherit that), then gives it back every core it had. False, with fn
/// not run, when the confinement cannot be set.
template <typename Fn>
bool onOneCore(Fn &&fn)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    if (sched_setaffinity(0, sizeof(one), &one) != 0)
        return false;
    fn();
    return sched_setaffinity(0, sizeof(allowed), &allowed) == 0;
}

} // namespace testsupport
