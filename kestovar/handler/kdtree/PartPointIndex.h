#pragma once

#include "kestovar/KestovarExport.h"

#include <memory>
#include <utility>
#include <vector>

namespace qel {
namespace scene {
class CMeshO;
class CVertexO;
} // namespace scene
namespace collision {
namespace handler {
namespace kdtree {

/// A static kd-tree over the live vertices of one part in the part's own coordinates,
/// built once; a pass queries it through the matrix that takes the moved part into the
/// partner's coordinates, so a partner that moves needs no new tree. Queries are const
/// and may run on several threads at once.
class KESTOVAR_EXPORT PartPointIndex
{
public:
    explicit PartPointIndex(qel::scene::CMeshO &mesh);
    ~PartPointIndex();
    PartPointIndex(const PartPointIndex &) = delete;
    PartPointIndex &operator=(const PartPointIndex &) = delete;

    /// The vertices within radius of q (model coordinates), unsorted, into found.
    void within(const double q[3], double radius, std::vector<qel::scene::CVertexO *> &found,
                std::vector<std::pair<unsigned int, double>> &scratch) const;
    std::size_t size() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
