#include "ostrel/mesh/algorithms/MeshClean.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qel {
namespace scene {
namespace mesh {

namespace {

constexpr std::uint32_t EMPTY_SLOT = 0xFFFFFFFFu;

// Bits of a coordinate for hashing; -0 is folded onto +0 because they compare equal.
inline std::uint64_t coordinateBits(double d)
{
    if (d == 0.0)
        d = 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

inline std::uint64_t mix(std::uint64_t h)
{
    // splitmix64 finaliser: spreads nearby grid coordinates over the whole table.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

inline std::uint64_t positionHash(const Point3d &p)
{
    return mix(coordinateBits(p[0]) ^ mix(coordinateBits(p[1]) ^ mix(coordinateBits(p[2]))));
}

inline bool hasNaN(const Point3d &p)
{
    return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]);
}

} // namespace

int removeDuplicateVertices(CMeshO &m, bool removeDegenerate)
{
    const std::size_t count = m.vert.size();
    if (count < 2)
        return 0;

    // Open-addressing table of vertex indices keyed by exact position. Vertices are
    // visited in index order, so the first of a group (the lowest index) is the one kept
    // and every later one is mapped onto it: linear time, no sort.
    std::size_t tableSize = 16;
    while (tableSize < 2 * count)
        tableSize *= 2;
    std::vector<std::uint32_t> table(tableSize, EMPTY_SLOT);
    const std::size_t mask = tableSize - 1;

    std::vector<std::uint32_t> replacement;
    int deleted = 0;
    for (std::size_t i = 0; i < count; ++i) {
        CVertexO &v = m.vert[i];
        if (v.IsD())
            continue;
        const Point3d &p = v.cP();
        // A NaN position equals nothing, itself included, so it is never merged.
        if (hasNaN(p))
            continue;
        std::size_t slot = std::size_t(positionHash(p)) & mask;
        while (true) {
            const std::uint32_t held = table[slot];
            if (held == EMPTY_SLOT) {
                table[slot] = std::uint32_t(i);
                break;
            }
            if (m.vert[held].cP() == p) {
                if (replacement.empty())
                    replacement.assign(count, EMPTY_SLOT);
                replacement[i] = held;
                m.deleteVertex(v);
                ++deleted;
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
    if (deleted == 0)
        return 0;

    CVertexO *base = m.vert.data();
    for (CFaceO &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j) {
            CVertexO *v = f.V(j);
            if (v == nullptr)
                continue;
            const std::size_t idx = std::size_t(v - base);
            if (idx < count && replacement[idx] != EMPTY_SLOT)
                f.V(j) = base + replacement[idx];
        }
    }
    if (removeDegenerate)
        removeDegenerateFaces(m);
    return deleted;
}

int removeDegenerateFaces(CMeshO &m)
{
    int removed = 0;
    for (CFaceO &f : m.face) {
        if (f.IsD())
            continue;
        const bool missing = f.V(0) == nullptr || f.V(1) == nullptr || f.V(2) == nullptr;
        if (missing || f.V(0) == f.V(1) || f.V(0) == f.V(2) || f.V(1) == f.V(2)) {
            m.deleteFace(f);
            ++removed;
        }
    }
    return removed;
}

int removeUnreferencedVertices(CMeshO &m)
{
    // The "referenced" mark is a borrowed vertex bit, so the vertices' own flags keep
    // their meaning and another algorithm of this thread can run around this one.
    ScopedUserBit<CVertexO> referenced;
    std::vector<bool> fallback;
    const bool useBit = referenced.valid();
    if (useBit) {
        for (CVertexO &v : m.vert)
            v.ClearUserBit(referenced.bit());
    } else {
        fallback.assign(m.vert.size(), false);
    }
    CVertexO *base = m.vert.data();
    for (CFaceO &f : m.face) {
        if (f.IsD())
            continue;
        for (int j = 0; j < 3; ++j) {
            if (f.V(j) == nullptr)
                continue;
            if (useBit)
                f.V(j)->SetUserBit(referenced.bit());
            else
                fallback[std::size_t(f.V(j) - base)] = true;
        }
    }
    int removed = 0;
    for (std::size_t i = 0; i < m.vert.size(); ++i) {
        CVertexO &v = m.vert[i];
        if (v.IsD())
            continue;
        const bool used = useBit ? v.IsUserBit(referenced.bit()) : bool(fallback[i]);
        if (useBit)
            v.ClearUserBit(referenced.bit());
        if (!used) {
            m.deleteVertex(v);
            ++removed;
        }
    }
    return removed;
}

} // namespace mesh
} // namespace scene
} // namespace qel
