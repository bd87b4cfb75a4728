#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"

#include <cstdint>
#include <vector>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

/// The smallest distance per vertex that a query worker found in its pass. Most contacts
/// are found by many query vertices, so every hit looks its vertex up: an open-addressing
/// table whose slots are kept from pass to pass, so that a pass, once the table has grown
/// to the passes' size, allocates nothing for it (a node per contact vertex and pass
/// before). One thread at a time.
class KESTOVAR_EXPORT NearestDistances
{
public:
    /// Keeps distance for v unless a smaller one is kept.
    void keepNearer(const qel::scene::CVertexO *v, double distance);
    /// Puts what is kept into out in address order (out's own entries dropped) and keeps
    /// nothing afterwards.
    void moveSortedTo(OrderedDistances &out);
    std::size_t size() const { return m_Used.size(); }

private:
    struct Slot
    {
        const qel::scene::CVertexO *vertex = nullptr;
        double distance = 0.0;
    };
    std::size_t slotOf(const qel::scene::CVertexO *v) const;
    /// Doubles the slots (at least MinSlots) and puts the kept entries in again.
    void grow();

    static constexpr std::size_t MinSlots = 1024;
    std::vector<Slot> m_Slots;
    /// The slots in use, to empty them without a walk through all.
    std::vector<std::uint32_t> m_Used;
    unsigned m_Bits = 0;
};

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
