/*
 * Asks Linux to back large blocks with huge pages; on other systems the call does nothing.
 */
#include "vannet/ply/PlyMemory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qel {
namespace io {
namespace ply {

void adviseHugePages(const void *data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    if (!data || bytes < 2 * HugePage)
        return;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    // Both ends are rounded inward to 2 MiB borders, so no neighbouring memory is advised: 5 MiB
    // starting at 1 MiB gives 2 to 6 MiB.
    const std::uintptr_t first = (begin + HugePage - 1) & ~(HugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(HugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace ply
} // namespace io
} // namespace qel
