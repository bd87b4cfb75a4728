#pragma once

#include "kernel/util/HugePages.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace qel {
namespace lod {
namespace simplify {

/// A min-heap of entries with a `priority` member, four children per node: half the depth
/// of a binary heap, and the children of a node share a cache line or two, which is
/// where a heap of millions of entries spends its time.
template <typename T>
class CandidateHeap
{
public:
    bool empty() const { return m_Items.empty(); }
    std::size_t size() const { return m_Items.size(); }
    void reserve(std::size_t n) { qel::util::reserveLarge(m_Items, n); }
    void clear() { m_Items.clear(); }
    /// Frees the storage.
    void release() { std::vector<T>().swap(m_Items); }

    /// Appends without ordering; makeHeap() must follow before top() or pop().
    void append(const T &item) { m_Items.push_back(item); }
    void makeHeap()
    {
        const std::size_t n = m_Items.size();
        if (n < 2)
            return;
        for (std::size_t i = (n - 2) / 4 + 1; i-- > 0;)
            siftDown(i);
    }

    void push(const T &item)
    {
        m_Items.push_back(item);
        siftUp(m_Items.size() - 1);
    }
    /// Removes and returns the cheapest entry (the heap must not be empty).
    T pop()
    {
        T top = m_Items.front();
        m_Items.front() = m_Items.back();
        m_Items.pop_back();
        if (!m_Items.empty())
            siftDown(0);
        return top;
    }

    /// Drops every entry the predicate picks and restores the heap order.
    template <typename Predicate>
    void removeIf(Predicate drop)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_Items.size(); ++i)
            if (!drop(m_Items[i]))
                m_Items[kept++] = m_Items[i];
        m_Items.resize(kept);
        makeHeap();
    }

private:
    void siftUp(std::size_t i)
    {
        const T item = m_Items[i];
        while (i > 0) {
            const std::size_t parent = (i - 1) / 4;
            if (!(item.priority < m_Items[parent].priority))
                break;
            m_Items[i] = m_Items[parent];
            i = parent;
        }
        m_Items[i] = item;
    }

    void siftDown(std::size_t i)
    {
        const std::size_t n = m_Items.size();
        const T item = m_Items[i];
        for (;;) {
            const std::size_t first = 4 * i + 1;
            if (first >= n)
                break;
            const std::size_t last = first + 4 < n ? first + 4 : n;
            std::size_t best = first;
            for (std::size_t k = first + 1; k < last; ++k)
                if (m_Items[k].priority < m_Items[best].priority)
                    best = k;
            if (!(m_Items[best].priority < item.priority))
                break;
            m_Items[i] = m_Items[best];
            i = best;
        }
        m_Items[i] = item;
    }

    std::vector<T> m_Items;
};

} // namespace simplify
} // namespace lod
} // namespace qel
