#include "ostrel/mesh/algorithms/MeshClean.h"

#include "kernel/util/HugePages.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qel {
namespace scene {
namespace mesh {

namespace {

constexpr std::uint32_t EMPTY_SLOT = 0xFFFFFFFFu;
// No vertex index reaches 2^32 - 1, so no held entry is all ones.
constexpr std::uint64_t EMPTY_ENTRY = ~std::uint64_t(0);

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

/// Flags every live element of items for which doomed(element) holds as deleted, in
/// ranges side by side; returns how many it flagged. doomed reads only its element (and
/// what no range writes).
template <typename Items, typename Doomed>
int deleteWhere(Items &items, Doomed doomed)
{
    std::vector<int> removedIn(MaxParts, 0);
    forEachPart(items.size(), MinItemsPerPart, [&](std::size_t part, std::size_t begin, std::size_t end) {
        int removed = 0;
        for (std::size_t i = begin; i < end; ++i) {
            auto &element = items[i];
            if (!element.IsD() && doomed(element)) {
                element.SetD();
                ++removed;
            }
        }
        removedIn[part] = removed;
    });
    int removed = 0;
    for (int r : removedIn)
        removed += r;
    return removed;
}

} // namespace

int removeDuplicateVertices(CMeshO &m, bool removeDegenerate)
{
    const std::size_t count = m.vert.size();
    if (count < 2)
        return 0;

    // Equal positions hash equally, so the vertices are split by their hash into as many
    // groups as there are threads, and each thread merges one group in an open-addressing
    // table of its own. Vertices are visited in index order, so the first of a set of
    // equal ones (the lowest index) is the one kept and every later one is mapped onto
    // it, however many threads run: linear time, no sort.
    const std::size_t groups = partsFor(count, MinItemsPerPart);
    // The hash's upper half scaled onto [0, groups): a multiplication, not a division.
    auto groupOf = [groups](std::uint64_t h) { return std::size_t(((h >> 32) * std::uint64_t(groups)) >> 32); };
    // Hashes and every group's table live in blocks backed by huge pages where the system
    // has them: fresh small pages cost more in faults than the merging itself.
    auto hashes = std::make_unique<qel::util::LargeBlock<std::uint64_t>>(count);
    qel::util::touchInParallel(hashes->get(), count * sizeof(std::uint64_t));
    // Written by the hash pass below: EMPTY_SLOT, or the vertex a duplicate is merged into.
    qel::util::LargeBlock<std::uint32_t> replacement(count);
    std::vector<std::size_t> members(MaxParts * MaxParts, 0); // [part][group]
    forEachPart(count, MinItemsPerPart, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::size_t inGroup[MaxParts] = {};
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint64_t hash = positionHash(m.vert[i].cP());
            (*hashes)[i] = hash;
            replacement[i] = EMPTY_SLOT;
            ++inGroup[groupOf(hash)];
        }
        std::copy(inGroup, inGroup + MaxParts, members.begin() + std::ptrdiff_t(part * MaxParts));
    });
    std::vector<std::size_t> tableStart(groups + 1, 0);
    for (std::size_t group = 0; group < groups; ++group) {
        std::size_t inGroup = 0;
        for (std::size_t part = 0; part < MaxParts; ++part)
            inGroup += members[part * MaxParts + group];
        std::size_t tableSize = 16;
        while (tableSize < 2 * inGroup)
            tableSize *= 2;
        tableStart[group + 1] = tableStart[group] + tableSize;
    }
    auto tables = std::make_unique<qel::util::LargeBlock<std::uint64_t>>(tableStart[groups]);
    qel::util::touchInParallel(tables->get(), tableStart[groups] * sizeof(std::uint64_t));
    std::vector<int> deletedIn(MaxParts, 0);
    auto mergeGroup = [&](std::size_t group) {
        std::uint64_t *table = tables->get() + tableStart[group];
        const std::size_t tableSize = tableStart[group + 1] - tableStart[group];
        std::fill(table, table + tableSize, EMPTY_ENTRY);
        // Each slot keeps the upper half of its vertex's hash beside the index, so a
        // probe touches the vertex array only when the hashes agree.
        const std::size_t mask = tableSize - 1;
        int deleted = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t hash = (*hashes)[i];
            if (groupOf(hash) != group)
                continue;
            CVertexO &v = m.vert[i];
            if (v.IsD())
                continue;
            const Point3d &p = v.cP();
            // A NaN position equals nothing, itself included, so it is never merged.
            if (hasNaN(p))
                continue;
            const std::uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
            std::size_t slot = std::size_t(hash) & mask;
            while (true) {
                const std::uint64_t entry = table[slot];
                if (entry == EMPTY_ENTRY) {
                    table[slot] = tag | std::uint64_t(i);
                    break;
                }
                const std::uint32_t held = std::uint32_t(entry);
                if ((entry & 0xFFFFFFFF00000000ULL) == tag && m.vert[held].cP() == p) {
                    replacement[i] = held;
                    // Flagged here, counted into vn below: vn is shared by the threads.
                    v.SetD();
                    ++deleted;
                    break;
                }
                slot = (slot + 1) & mask;
            }
        }
        deletedIn[group] = deleted;
    };
    // The vertices were split by index above; here each thread takes one hash group.
    forEachPart(groups, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t group = begin; group < end; ++group)
            mergeGroup(group);
    });
    hashes.reset();
    tables.reset();
    int deleted = 0;
    for (int d : deletedIn)
        deleted += d;
    m.vn -= deleted;
    if (deleted == 0)
        return 0;

    CVertexO *base = m.vert.data();
    forEachPart(m.face.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t fi = begin; fi < end; ++fi) {
            CFaceO &f = m.face[fi];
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
    });
    if (removeDegenerate)
        removeDegenerateFaces(m);
    return deleted;
}

int removeDegenerateFaces(CMeshO &m)
{
    const int removed = deleteWhere(m.face, [](const CFaceO &f) {
        const bool missing = f.V(0) == nullptr || f.V(1) == nullptr || f.V(2) == nullptr;
        return missing || f.V(0) == f.V(1) || f.V(0) == f.V(2) || f.V(1) == f.V(2);
    });
    m.fn -= removed;
    return removed;
}

int removeUnreferencedVertices(CMeshO &m)
{
    // One byte a vertex marks the referenced ones, so the vertices' own flags keep their
    // meaning and the faces' threads can mark at the same time (relaxed atomic stores of
    // the same value).
    const std::size_t count = m.vert.size();
    std::unique_ptr<unsigned char[]> referenced(new unsigned char[count]());
    const CVertexO *base = m.vert.data();
    forEachPart(m.face.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t fi = begin; fi < end; ++fi) {
            const CFaceO &f = m.face[fi];
            if (f.IsD())
                continue;
            for (int j = 0; j < 3; ++j)
                if (f.V(j) != nullptr)
                    __atomic_store_n(&referenced[std::size_t(f.V(j) - base)], 1, __ATOMIC_RELAXED);
        }
    });
    const int removed = deleteWhere(m.vert, [&referenced, base](const CVertexO &v) {
        return !__atomic_load_n(&referenced[std::size_t(&v - base)], __ATOMIC_RELAXED);
    });
    m.vn -= removed;
    return removed;
}

} // namespace mesh
} // namespace scene
} // namespace qel
