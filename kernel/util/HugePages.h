#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "kernel/util/ParallelRun.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Under the sanitizers large blocks come from the heap like any other, so that their
// checks (overflows, leaks) cover them too; elsewhere on Linux they are mapped apart.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QEL_LARGE_BLOCKS_FROM_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__linux__)
#ifndef QEL_LARGE_BLOCKS_FROM_HEAP
#define QEL_LARGE_BLOCKS_FROM_HEAP 1
#endif
#endif

// Header only, so that libraries which link nothing of the framework (the PLY codec) can
// use it as well.

namespace qel {
namespace util {

/// Asks the system to back a large, not yet touched memory block with huge pages. Filling
/// an array of millions of mesh elements otherwise spends more time in page faults than
/// in the work itself. Only a hint: it changes nothing where the system does not support
/// it, and covers only the huge pages wholly inside the block.
inline void adviseHugePages(const void *data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
    if (!data || bytes < HugePage)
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

/// Maps a large memory block that holds nothing yet in from several threads at once.
/// The first touch of fresh memory is where filling a large array spends most of its
/// time (the system finds, zeroes and maps every page, in a virtual machine often at the
/// host's cost as well); one thread filling the array pays all of it in turn, several
/// threads touching their own stretch pay it side by side. Writes a zero byte into every
/// page, so the block must hold nothing worth keeping; blocks under 4 MiB are left to the
/// fill, where threads would cost more than they save.
inline void touchInParallel(void *data, std::size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers guard unused vector capacity; the touch is only a speed-up.
    (void)data;
    (void)bytes;
#else
    constexpr std::size_t MinBytes = std::size_t(4) << 20;
    constexpr std::size_t Stretch = std::size_t(2) << 20; // one huge page: no two threads fault the same one
    constexpr std::size_t Page = 4096;
    if (!data || bytes < MinBytes)
        return;
    const std::size_t threads = partsFor(bytes, Stretch);
    char *const begin = static_cast<char *>(data);
    const std::size_t stretches = (bytes + Stretch - 1) / Stretch;
    auto touch = [begin, bytes, stretches, threads](std::size_t part) {
        const std::size_t first = stretches * part / threads * Stretch;
        const std::size_t last = std::min(bytes, stretches * (part + 1) / threads * Stretch);
        volatile char *p = begin;
        for (std::size_t at = first; at < last; at += Page)
            p[at] = 0;
    };
    runParts(threads, touch);
#endif
}

/// The huge-page hint, then the parallel first touch, for a block that holds nothing yet.
inline void prepareFreshBlock(void *data, std::size_t bytes)
{
    adviseHugePages(data, bytes);
    touchInParallel(data, bytes);
}

/// The size of a huge page, and the size from which allocateLarge aligns blocks to it.
constexpr std::size_t HugePageBytes = std::size_t(2) << 20;
constexpr std::size_t LargeBlockBytes = std::size_t(1) << 20;

/// Memory for a large array, nothing in it yet. From LargeBlockBytes on the block starts on
/// a huge page and is rounded up to whole huge pages, with the hint given: every page of it
/// can then be a huge page. Of a block from plain new only the huge pages wholly inside it
/// can, and its two ends are faulted in by small pages, which cost a virtual machine as
/// much as the huge pages of the whole rest.
///
/// On Linux such a block is a mapping of its own, unmapped when freed: its memory goes back
/// to the system at once. From the heap, a freed block of tens of megabytes stayed resident
/// (the allocator keeps freed memory once its own threshold has grown), and the next large
/// request, which needs a huge-page aligned stretch, mostly did not fit into it: every
/// further load of a model added the last one's file image and tables to the resident
/// memory. Smaller blocks come from plain new. Free with freeLarge and the same size.
inline void *allocateLarge(std::size_t bytes)
{
    if (bytes < LargeBlockBytes)
        return ::operator new(bytes);
    if (bytes > std::size_t(-1) - 2 * HugePageBytes)
        throw std::bad_alloc();
    const std::size_t rounded = (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
#if defined(QEL_LARGE_BLOCKS_FROM_HEAP)
    void *block = ::operator new(rounded, std::align_val_t(HugePageBytes));
#else
    // One huge page more than needed, then the parts before the first and after the last
    // whole huge page given back: what stays starts on a huge page.
    const std::size_t span = rounded + HugePageBytes;
    void *mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (begin + HugePageBytes - 1) & ~std::uintptr_t(HugePageBytes - 1);
    if (aligned > begin)
        ::munmap(mapped, aligned - begin);
    const std::uintptr_t tail = aligned + rounded;
    if (begin + span > tail)
        ::munmap(reinterpret_cast<void *>(tail), begin + span - tail);
    void *block = reinterpret_cast<void *>(aligned);
#endif
    adviseHugePages(block, rounded);
    return block;
}

inline void freeLarge(void *block, std::size_t bytes) noexcept
{
    if (bytes < LargeBlockBytes) {
        ::operator delete(block);
        return;
    }
#if defined(QEL_LARGE_BLOCKS_FROM_HEAP)
    ::operator delete(block, std::align_val_t(HugePageBytes));
#else
    if (block)
        ::munmap(block, (bytes + HugePageBytes - 1) / HugePageBytes * HugePageBytes);
#endif
}

/// A block of n T left uninitialised, from allocateLarge, freed with it.
template <typename T>
class LargeBlock
{
    static_assert(std::is_trivially_destructible<T>::value, "the block's elements are never destroyed");

public:
    explicit LargeBlock(std::size_t n)
        : m_Data(static_cast<T *>(allocateLarge(checkedBytes(n)))), m_Bytes(n * sizeof(T))
    {
    }
    ~LargeBlock() { freeLarge(m_Data, m_Bytes); }
    LargeBlock(const LargeBlock &) = delete;
    LargeBlock &operator=(const LargeBlock &) = delete;

    T *get() const { return m_Data; }
    T &operator[](std::size_t i) const { return m_Data[i]; }

private:
    static std::size_t checkedBytes(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return n * sizeof(T);
    }

    T *m_Data;
    std::size_t m_Bytes;
};

/// The allocator of std::vector arrays of millions of elements: from LargeBlockBytes on,
/// blocks from allocateLarge (whole huge pages, given back to the system as soon as they
/// are freed); smaller ones from new. Either way aligned as the element asks, also beyond
/// 16 bytes.
template <typename T>
class LargeArrayAllocator
{
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    LargeArrayAllocator() noexcept = default;
    template <typename U>
    LargeArrayAllocator(const LargeArrayAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= LargeBlockBytes)
            return static_cast<T *>(allocateLarge(bytes));
        return static_cast<T *>(::operator new(bytes, std::align_val_t(alignof(T))));
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= LargeBlockBytes)
            freeLarge(p, bytes);
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }

    template <typename U>
    bool operator==(const LargeArrayAllocator<U> &) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const LargeArrayAllocator<U> &) const noexcept
    {
        return false;
    }
};

/// A vector whose storage comes from LargeArrayAllocator.
template <typename T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;

/// Reserves room for n elements, gives the hint before anything touches the memory and
/// maps the new room in from several threads (the elements already held stay as they are).
template <typename T, typename Allocator>
void reserveLarge(std::vector<T, Allocator> &v, std::size_t n)
{
    if (n <= v.capacity())
        return;
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
    touchInParallel(v.data() + v.size(), (n - v.size()) * sizeof(T));
}

} // namespace util
} // namespace qel
