#include "kestovar/octree/OctreeBase.h"

namespace qel {
namespace collision {

OctreeBase::~OctreeBase() = default;

} // namespace collision
} // namespace qel
