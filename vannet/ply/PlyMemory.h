#pragma once

#include <cstddef>
#include <vector>

namespace qel {
namespace io {
namespace ply {

/// Asks the system to back a large, not yet touched memory block with huge pages. Filling
/// a mesh of millions of elements otherwise spends more time in page faults than in
/// parsing. Only a hint: it changes nothing where the system does not support it.
void adviseHugePages(const void *data, std::size_t bytes);

/// Reserves room for n elements and gives the hint before anything touches the memory.
template <typename T>
void reserveLarge(std::vector<T> &v, std::size_t n)
{
    if (n <= v.capacity())
        return;
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
}

} // namespace ply
} // namespace io
} // namespace qel
