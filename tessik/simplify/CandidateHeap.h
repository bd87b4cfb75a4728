#pragma once

#include "kernel/util/HugePages.h"
#include "tessik/simplify/Prefetch.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace qel {
namespace lod {
namespace simplify {

/// Storage aligned to cache lines (64 bytes).
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U> &)
    {
    }
    T *allocate(std::size_t n)
    {
        void *p = nullptr;
        if (posix_memalign(&p, 64, n * sizeof(T)) != 0)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) { std::free(p); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U> &) const
    {
        return true;
    }
    template <typename U>
    bool operator!=(const CacheLineAllocator<U> &) const
    {
        return false;
    }
};

/// A min-heap of entries with a `priority` member, eight children per node: a third of the
/// depth of a binary heap. With 16-byte entries in cache-line aligned storage and the root
/// in slot 7, the eight children of a node fill exactly two adjacent cache lines, so each
/// level of a sift costs one pair of lines: a heap of millions of entries spends its time
/// on those misses.
template <typename T>
class CandidateHeap
{
    static_assert(sizeof(T) == 16, "four children per cache line");
    static constexpr std::size_t Arity = 8;
    static constexpr std::size_t Root = Arity - 1;

public:
    CandidateHeap() : m_Items(Root) {}

    bool empty() const { return m_Items.size() == Root; }
    std::size_t size() const { return m_Items.size() - Root; }
    /// Room for n entries, with the huge-page hint, mapped in by several threads.
    void reserve(std::size_t n) { qel::util::reserveLarge(m_Items, n + Root); }
    void clear() { m_Items.resize(Root); }
    /// Frees the storage.
    void release() { Storage(Root).swap(m_Items); }

    /// Appends n entries to be written in place (by several threads, each its own), without
    /// ordering; makeHeap() must follow before push() or pop().
    T *appendInPlace(std::size_t n)
    {
        const std::size_t old = m_Items.size();
        m_Items.resize(old + n);
        return m_Items.data() + old;
    }
    void makeHeap()
    {
        const std::size_t n = size();
        if (n < 2)
            return;
        for (std::size_t i = (n - 2) / Arity + 1; i-- > 0;)
            siftDown(i);
    }

    void push(const T &item)
    {
        m_Items.push_back(item);
        siftUp(size() - 1);
    }
    /// The cheapest entry (the heap must not be empty).
    const T &top() const { return m_Items[Root]; }
    /// Removes and returns the cheapest entry (the heap must not be empty).
    T pop()
    {
        T top = at(0);
        at(0) = m_Items.back();
        m_Items.pop_back();
        if (!empty())
            siftDown(0);
        return top;
    }

    /// Drops every entry the predicate picks and restores the heap order.
    template <typename Predicate>
    void removeIf(Predicate drop)
    {
        std::size_t kept = Root;
        for (std::size_t i = Root; i < m_Items.size(); ++i)
            if (!drop(m_Items[i]))
                m_Items[kept++] = m_Items[i];
        m_Items.resize(kept);
        makeHeap();
    }

private:
    using Storage = std::vector<T, CacheLineAllocator<T>>;

    /// Node i of the heap (0 is the root).
    T &at(std::size_t i) { return m_Items[i + Root]; }

    void siftUp(std::size_t i)
    {
        const T item = at(i);
        while (i > 0) {
            const std::size_t parent = (i - 1) / Arity;
            if (!(item.priority < at(parent).priority))
                break;
            at(i) = at(parent);
            i = parent;
        }
        at(i) = item;
    }

    void siftDown(std::size_t i)
    {
        const std::size_t n = size();
        const T item = at(i);
        for (;;) {
            const std::size_t first = Arity * i + 1;
            if (first >= n)
                break;
            const std::size_t last = first + Arity < n ? first + Arity : n;
            // The next level's group is known only after this one is compared: asking
            // for every child's group now overlaps their misses with this level's.
            for (std::size_t k = first; k < last && Arity * k + 1 < n; ++k)
                prefetch(m_Items.data() + Root + Arity * k + 1);
            std::size_t best = first;
            for (std::size_t k = first + 1; k < last; ++k)
                if (at(k).priority < at(best).priority)
                    best = k;
            if (!(at(best).priority < item.priority))
                break;
            at(i) = at(best);
            i = best;
        }
        at(i) = item;
    }

    Storage m_Items;
};

} // namespace simplify
} // namespace lod
} // namespace qel
