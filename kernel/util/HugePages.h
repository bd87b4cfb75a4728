#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Header only, so that libraries which link nothing of the framework (the PLY codec) can
// use it as well.

namespace qel {
namespace util {

/// Asks the system to back a large, not yet touched memory block with huge pages. Filling
/// an array of millions of mesh elements otherwise spends more time in page faults than
/// in the work itself. Only a hint: it changes nothing where the system does not support
/// it, and blocks under two huge pages are left alone.
inline void adviseHugePages(const void *data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    if (!data || bytes < 2 * HugePage)
        return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

/// Reserves room for n elements and gives the hint before anything touches the memory.
template <typename T>
void reserveLarge(std::vector<T> &v, std::size_t n)
{
    if (n <= v.capacity())
        return;
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
}

} // namespace util
} // namespace qel
