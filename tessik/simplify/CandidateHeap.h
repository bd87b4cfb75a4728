#pragma once

#include "kernel/util/HugePages.h"
#include "kernel/util/ParallelRun.h"
#include "tessik/simplify/Prefetch.h"

#include <algorithm>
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
    static_assert(sizeof(T) == 16, "eight children in two cache lines");
    static constexpr std::size_t Arity = 8;
    static constexpr std::size_t Root = Arity - 1;
    /// Entries per thread below which heap building and purging stay on one thread.
    static constexpr std::size_t MinPerPart = 65536;

public:
    CandidateHeap() : m_Items(Root) {}

    bool empty() const { return size() == 0; }
    std::size_t size() const { return m_Items.size() - Root - (m_Hole ? 1 : 0); }
    /// Room for n entries, with the huge-page hint, mapped in by several threads.
    void reserve(std::size_t n) { qel::util::reserveLarge(m_Items, n + Root); }
    void clear()
    {
        m_Items.resize(Root);
        m_Hole = false;
    }
    /// Frees the storage.
    void release()
    {
        Storage(Root).swap(m_Items);
        m_Hole = false;
    }

    /// Appends n entries to be written in place (by several threads, each its own), without
    /// ordering; makeHeap() must follow before push() or pop().
    T *appendInPlace(std::size_t n)
    {
        closeHole();
        const std::size_t old = m_Items.size();
        m_Items.resize(old + n);
        return m_Items.data() + old;
    }
    /// Orders the entries into a heap, on several threads for a large heap. The heap is the
    /// same as one thread's: a sift moves entries only within the subtree below its node,
    /// so any order that sifts every node after all nodes below it gives the same result.
    void makeHeap()
    {
        closeHole();
        const std::size_t n = size();
        if (n < 2)
            return;
        const std::size_t internal = (n - 2) / Arity + 1; // nodes [0, internal) have children
        const std::size_t parts = qel::util::partsFor(n, MinPerPart);
        // The subtrees below one level are disjoint: each part takes a run of them, and the
        // levels above follow on this thread.
        std::size_t first = 0, width = 1;
        while (parts > 1 && width < 4 * parts && Arity * first + 1 < internal) {
            first = Arity * first + 1;
            width *= Arity;
        }
        if (first == 0) {
            for (std::size_t i = internal; i-- > 0;)
                siftDown(i);
            return;
        }
        qel::util::runParts(parts, [&](std::size_t part) {
            const std::size_t begin = first + width * part / parts, end = first + width * (part + 1) / parts;
            for (std::size_t root = begin; root < end; ++root)
                siftSubtree(root, internal);
        });
        for (std::size_t i = first; i-- > 0;)
            siftDown(i);
    }

    /// Adds an entry; the first push after takeTop() fills the slot it left.
    void push(const T &item)
    {
        if (m_Hole) {
            m_Hole = false;
            at(0) = item;
            siftDown(0);
            return;
        }
        m_Items.push_back(item);
        siftUp(size() - 1);
    }
    /// The cheapest entry, or null for an empty heap; after takeTop() the cheapest of the
    /// rest, which is the next one unless a cheaper entry is pushed.
    const T *peek() const
    {
        if (!m_Hole)
            return empty() ? nullptr : &m_Items[Root];
        const std::size_t n = m_Items.size() - Root;
        return n < 2 ? nullptr : &m_Items[Root + smallestChild(0, n)];
    }
    /// Removes and returns the cheapest entry (the heap must not be empty).
    T pop()
    {
        closeHole();
        T top = at(0);
        at(0) = m_Items.back();
        m_Items.pop_back();
        if (!empty())
            siftDown(0);
        return top;
    }

    /// Drops every entry the predicate picks and restores the heap order. The predicate is
    /// called from several threads at once for a large heap, so it may only read; the
    /// entries kept stay in their order, and the heap is the same as one thread's.
    template <typename Predicate>
    void removeIf(Predicate drop)
    {
        closeHole();
        const std::size_t n = size();
        const std::size_t parts = qel::util::partsFor(n, MinPerPart);
        std::vector<std::size_t> kept(parts, 0);
        T *items = m_Items.data() + Root;
        qel::util::runParts(parts, [&](std::size_t part) {
            const std::size_t begin = n * part / parts, end = n * (part + 1) / parts;
            std::size_t out = begin;
            for (std::size_t i = begin; i < end; ++i)
                if (!drop(items[i]))
                    items[out++] = items[i];
            kept[part] = out - begin;
        });
        // Each part kept its entries at the start of its range: they close up in order.
        std::size_t total = kept[0];
        for (std::size_t part = 1; part < parts; ++part) {
            const T *from = items + n * part / parts;
            std::copy(from, from + kept[part], items + total);
            total += kept[part];
        }
        m_Items.resize(Root + total);
        makeHeap();
    }

    /// Removes and returns the cheapest entry like pop(), but leaves its slot at the top
    /// empty for the next push: an entry about as cheap as the ones taken then settles
    /// after a short sift from the top, where pop() would sift the last entry all the way
    /// down first (the heap must not be empty). Equal priorities may come out in another
    /// order than with pop().
    T takeTop()
    {
        closeHole();
        m_Hole = true;
        return at(0);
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

    /// Sifts every node with children in the subtree below root, deepest row first.
    void siftSubtree(std::size_t root, std::size_t internal)
    {
        std::size_t rows[32][2]; // first node and width of each row within [0, internal)
        std::size_t depth = 0;
        for (std::size_t first = root, width = 1; first < internal && depth < 32; ++depth) {
            rows[depth][0] = first;
            rows[depth][1] = std::min(width, internal - first);
            first = Arity * first + 1;
            width *= Arity;
        }
        while (depth-- > 0)
            for (std::size_t i = rows[depth][0] + rows[depth][1]; i-- > rows[depth][0];)
                siftDown(i);
    }

    /// The cheapest child of node i among the first n nodes (i must have a child).
    std::size_t smallestChild(std::size_t i, std::size_t n) const
    {
        const std::size_t first = Arity * i + 1, last = std::min(first + Arity, n);
        std::size_t best = first;
        for (std::size_t k = first + 1; k < last; ++k)
            if (m_Items[Root + k].priority < m_Items[Root + best].priority)
                best = k;
        return best;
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
            const std::size_t best = smallestChild(i, n);
            if (!(at(best).priority < item.priority))
                break;
            at(i) = at(best);
            i = best;
        }
        at(i) = item;
    }

    /// Moves the last entry into the slot takeTop() left and sifts it down, as pop() does.
    void closeHole()
    {
        if (!m_Hole)
            return;
        m_Hole = false;
        at(0) = m_Items.back();
        m_Items.pop_back();
        if (!empty())
            siftDown(0);
    }

    Storage m_Items;
    /// The top slot is empty (left by takeTop()).
    bool m_Hole = false;
};

} // namespace simplify
} // namespace lod
} // namespace qel
