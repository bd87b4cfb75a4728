#pragma once

#include "kestovar/KestovarExport.h"

#include <cstdint>

namespace qel {
namespace collision {

/// Common base of the sphere octrees: the depth of the tree (the deepest level that has a
/// node once a lazily built tree was filled).
class KESTOVAR_EXPORT OctreeBase
{
public:
    explicit OctreeBase(unsigned int depth) : m_Depth(depth) {}
    virtual ~OctreeBase();

    unsigned int getDepth() const { return m_Depth; }

protected:
    std::uint32_t m_Depth;
};

} // namespace collision
} // namespace qel
