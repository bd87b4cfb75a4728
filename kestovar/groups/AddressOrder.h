#ifndef QEL_COLLISION_ADDRESSORDER_H
#define QEL_COLLISION_ADDRESSORDER_H

// Putting pointers into one mesh's element array in address order without duplicates.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {
namespace collision {

/// Sorts the pointers by address and drops repeats: the result of std::sort and
/// std::unique. A step's faces and corners lie in one array and each is met several times
/// (at each of its corners, by each face around it), so they are marked in a bitmap over
/// their span of the array and read back in order: a walk instead of a sort. The bitmap
/// is used only when it holds at most BitsPerPointer bits per pointer (its size is
/// bounded by the input's) and every pointer lies a whole number of elements from the
/// lowest one; otherwise the pointers are sorted. Null pointers are kept like others.
template <class T> void sortUniqueByAddress(std::vector<T *> &pointers)
{
    constexpr std::size_t BitsPerPointer = 256;
    if (pointers.size() < 2)
        return;
    const auto [low, high] = std::minmax_element(pointers.begin(), pointers.end(),
                                                 [](T *a, T *b) { return std::uintptr_t(a) < std::uintptr_t(b); });
    const std::uintptr_t base = std::uintptr_t(*low);
    const std::uintptr_t span = (std::uintptr_t(*high) - base) / sizeof(T) + 1;
    bool bitmap = span / BitsPerPointer <= pointers.size();
    for (auto p = pointers.begin(); bitmap && p != pointers.end(); ++p)
        bitmap = (std::uintptr_t(*p) - base) % sizeof(T) == 0;
    if (!bitmap) {
        std::sort(pointers.begin(), pointers.end());
        pointers.erase(std::unique(pointers.begin(), pointers.end()), pointers.end());
        return;
    }
    std::vector<std::uint64_t> marks((span + 63) / 64, 0);
    for (T *p : pointers) {
        const std::uintptr_t k = (std::uintptr_t(p) - base) / sizeof(T);
        marks[k / 64] |= std::uint64_t(1) << (k % 64);
    }
    pointers.clear();
    for (std::size_t word = 0; word < marks.size(); ++word)
        for (std::uint64_t bits = marks[word]; bits; bits &= bits - 1) {
            const std::uintptr_t k = word * 64 + std::uintptr_t(__builtin_ctzll(bits));
            pointers.push_back(reinterpret_cast<T *>(base + k * sizeof(T)));
        }
}

} // namespace collision
} // namespace qel

#endif
