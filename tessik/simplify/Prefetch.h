#pragma once

namespace qel {
namespace lod {
namespace simplify {

/// Asks for the cache line holding p ahead of its use; p need not be valid (a hint only,
/// nothing is read). The simplifier's work jumps around the mesh in priority order and
/// waits on memory most of the time: lines asked for together arrive side by side.
inline void prefetch(const void *p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

} // namespace simplify
} // namespace lod
} // namespace qel
