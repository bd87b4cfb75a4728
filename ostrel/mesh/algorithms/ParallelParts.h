#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "kernel/util/ParallelRun.h"

namespace qel {
namespace scene {
namespace mesh {

/// Most parts forEachPart uses: arrays of per-part results can be this long.
constexpr std::size_t MaxParts = 8;

/// Items per part below which splitting costs more than it gains.
constexpr std::size_t MinItemsPerPart = 32768;

/// Runs fn(part, begin, end) over [0, count) split into contiguous parts of nearly equal
/// size, one thread each, part 0 on the calling thread; returns once all parts are done.
/// Fewer than minPerPart items per part gives fewer parts (one for small meshes, which
/// then pay no thread at all). Returns the number of parts used. fn must not throw and
/// may write only what its part owns: parts run at the same time.
/// How many parts forEachPart splits count items into.
inline std::size_t partsFor(std::size_t count, std::size_t minPerPart)
{
    return qel::util::partsFor(count, minPerPart, MaxParts);
}

template <typename Fn>
std::size_t forEachPart(std::size_t count, std::size_t minPerPart, Fn &&fn)
{
    const std::size_t parts = partsFor(count, minPerPart);
    if (parts == 1) {
        fn(std::size_t(0), std::size_t(0), count);
        return 1;
    }
    qel::util::runParts(parts, [&fn, parts, count](std::size_t part) {
        fn(part, count * part / parts, count * (part + 1) / parts);
    });
    return parts;
}

} // namespace mesh
} // namespace scene
} // namespace qel
