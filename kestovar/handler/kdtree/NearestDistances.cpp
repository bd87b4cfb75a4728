/*
 * Keeps the smallest distance seen per vertex in an open-addressing hash table with linear
 * probing. m_Used lists the occupied slots, so growing and emptying need not scan the table. The
 * slot count must be a power of two, as mask and shift depend on it.
 */
#include "kestovar/handler/kdtree/NearestDistances.h"

#include <algorithm>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

// Takes the top m_Bits bits: 16 slots mean a shift by 60 and slots 0 to 15. The table must have
// grown once before.
std::size_t NearestDistances::slotOf(const qel::scene::CVertexO *v) const
{
    // Fibonacci hashing: vertices lie at a fixed stride in their mesh's array, which the
    // multiplication spreads over the high bits.
    return std::size_t((std::uint64_t(reinterpret_cast<std::uintptr_t>(v)) * 0x9E3779B97F4A7C15ull) >> (64 - m_Bits));
}

// Distances 0.5, 0.3, 0.4 for one vertex leave 0.3. v must not be null, which marks an empty slot.
void NearestDistances::keepNearer(const qel::scene::CVertexO *v, double distance)
{
    // At most half full: probes stay short.
    if (2 * (m_Used.size() + 1) > m_Slots.size())
        grow();
    const std::size_t mask = m_Slots.size() - 1;
    for (std::size_t i = slotOf(v);; i = (i + 1) & mask) {
        Slot &slot = m_Slots[i];
        if (slot.vertex == v) {
            if (distance < slot.distance)
                slot.distance = distance;
            return;
        }
        // Entries are not removed singly, so an empty slot proves v absent.
        if (!slot.vertex) {
            slot.vertex = v;
            slot.distance = distance;
            m_Used.push_back(std::uint32_t(i));
            return;
        }
    }
}

void NearestDistances::grow()
{
    std::vector<Slot> kept;
    kept.reserve(m_Used.size());
    for (std::uint32_t i : m_Used)
        kept.push_back(m_Slots[i]);
    const std::size_t size = std::max(MinSlots, 2 * m_Slots.size());
    m_Slots.assign(size, Slot());
    m_Bits = 0;
    while ((std::size_t(1) << m_Bits) < size)
        ++m_Bits;
    m_Used.clear();
    const std::size_t mask = size - 1;
    for (const Slot &entry : kept) {
        // Slots depend on m_Bits, so entries are placed anew; they are distinct and need no
        // comparison.
        std::size_t i = slotOf(entry.vertex);
        while (m_Slots[i].vertex)
            i = (i + 1) & mask;
        m_Slots[i] = entry;
        m_Used.push_back(std::uint32_t(i));
    }
}

// Empties the table but keeps its size for the next use.
void NearestDistances::moveSortedTo(OrderedDistances &out)
{
    out.clear();
    out.reserve(m_Used.size());
    for (std::uint32_t i : m_Used) {
        Slot &slot = m_Slots[i];
        out.emplace_back(slot.vertex, slot.distance);
        slot = Slot();
    }
    m_Used.clear();
    std::sort(out.begin(), out.end());
}

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
