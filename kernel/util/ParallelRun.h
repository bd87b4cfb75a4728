#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

// Header only, so that libraries which link nothing of the framework (the PLY codec) can
// use it as well.

namespace qel {
namespace util {

/// The cores the calling thread may run on (its CPU affinity, which a process started
/// confined to some cores passes on to every thread it makes), at least 1; the machine's
/// cores where the affinity cannot be read. More threads than this only take turns on the
/// same cores, so the engine sizes its worker threads by it rather than by the machine.
inline unsigned usableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return unsigned(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

/// How many parts count items split into: one per usable core, at most maxParts, and parts
/// of fewer than minPerPart items only when that leaves one (small inputs pay no thread).
inline std::size_t partsFor(std::size_t count, std::size_t minPerPart, std::size_t maxParts = 8)
{
    // One part needs no look at the cores (a system call): code that adds a mesh's elements
    // one at a time asks here for each of them.
    if (count / std::max<std::size_t>(1, minPerPart) < 2 || maxParts < 2)
        return 1;
    const std::size_t cores = usableCores();
    return std::max<std::size_t>(1, std::min<std::size_t>({cores, maxParts, count / std::max<std::size_t>(1, minPerPart)}));
}

/// Runs fn(part) for every part in [0, parts), one thread each, part 0 on the calling
/// thread; returns once all are done. Where no thread is to be had, the parts not handed
/// out run on the calling thread. fn must not throw and may write only what its part
/// owns: parts run at the same time.
template <typename Fn>
void runParts(std::size_t parts, Fn &&fn)
{
    if (parts <= 1) {
        if (parts == 1)
            fn(std::size_t(0));
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    std::size_t started = 1;
    try {
        for (; started < parts; ++started)
            helpers.emplace_back([&fn, started] { fn(started); });
    } catch (const std::system_error &) {
        // No thread to be had: the parts not handed out run here.
    }
    fn(std::size_t(0));
    for (std::size_t part = started; part < parts; ++part)
        fn(part);
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace util
} // namespace qel
