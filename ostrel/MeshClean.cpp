#include "ostrel/MeshClean.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qel {
namespace scene {
namespace mesh {

namespace {

// A strict weak order on doubles that places NaN after every number, so that a scan
// with a broken coordinate cannot derail the sort; -0 and +0 compare equal.
inline bool lessNaNLast(double a, double b)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

inline bool positionLess(const Point3d &a, const Point3d &b)
{
    for (int i = 0; i < 3; ++i) {
        if (lessNaNLast(a[i], b[i]))
            return true;
        if (lessNaNLast(b[i], a[i]))
            return false;
    }
    return false;
}

} // namespace

int removeDuplicateVertices(CMeshO &m, bool removeDegenerate)
{
    const std::size_t count = m.vert.size();
    std::vector<std::size_t> order;
    order.reserve(std::size_t(std::max(m.vn, 0)));
    for (std::size_t i = 0; i < count; ++i)
        if (!m.vert[i].IsD())
            order.push_back(i);

    // Ties are broken by index so that the lowest index of a group survives, whatever
    // the sort does with equal keys.
    std::sort(order.begin(), order.end(), [&m](std::size_t a, std::size_t b) {
        const Point3d &pa = m.vert[a].cP();
        const Point3d &pb = m.vert[b].cP();
        if (positionLess(pa, pb))
            return true;
        if (positionLess(pb, pa))
            return false;
        return a < b;
    });

    std::vector<CVertexO *> replacement;
    int deleted = 0;
    std::size_t keep = 0;
    for (std::size_t k = 1; k < order.size(); ++k) {
        CVertexO &kept = m.vert[order[keep]];
        CVertexO &v = m.vert[order[k]];
        if (v.cP() == kept.cP()) {
            if (replacement.empty())
                replacement.assign(count, nullptr);
            replacement[order[k]] = &kept;
            m.deleteVertex(v);
            ++deleted;
        } else {
            keep = k;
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
            if (idx < count && replacement[idx] != nullptr)
                f.V(j) = replacement[idx];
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
