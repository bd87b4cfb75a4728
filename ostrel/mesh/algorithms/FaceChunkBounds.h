#pragma once

#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {
namespace scene {
namespace mesh {

/// The smallest and largest vertex index the live faces of each run of Chunk faces use.
/// A thread that owns a range of vertices and must see their faces in face order walks
/// only the runs that can touch its range: on a scan, whose faces come roughly in
/// vertex order, that is about its own share of the faces instead of all of them, and
/// the order is still the face order. Faces with a missing corner are left out.
class FaceChunkBounds
{
public:
    static constexpr std::size_t Chunk = 2048;

    explicit FaceChunkBounds(const CMeshO &m)
        : m_Faces(m.face.size()), m_Low((m_Faces + Chunk - 1) / Chunk, 0xFFFFFFFFu), m_High(m_Low.size(), 0)
    {
        const CVertexO *base = m.vert.data();
        forEachPart(m_Low.size(), MinItemsPerPart / Chunk, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                std::uint32_t low = 0xFFFFFFFFu, high = 0;
                for (std::size_t fi = c * Chunk; fi < std::min(m_Faces, (c + 1) * Chunk); ++fi) {
                    const CFaceO &f = m.face[fi];
                    if (f.IsD() || !f.V(0) || !f.V(1) || !f.V(2))
                        continue;
                    for (int j = 0; j < 3; ++j) {
                        const std::uint32_t v = std::uint32_t(f.V(j) - base);
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                }
                m_Low[c] = low;
                m_High[c] = high;
            }
        });
    }

    /// Calls fn(face index) in face order for every face of the runs that can use a
    /// vertex in [begin, end); the caller still checks each corner.
    template <typename Fn>
    void forFacesTouching(std::size_t begin, std::size_t end, Fn &&fn) const
    {
        for (std::size_t c = 0; c < m_Low.size(); ++c) {
            if (m_Low[c] > m_High[c] || m_High[c] < begin || m_Low[c] >= end)
                continue;
            for (std::size_t fi = c * Chunk; fi < std::min(m_Faces, (c + 1) * Chunk); ++fi)
                fn(fi);
        }
    }

private:
    std::size_t m_Faces;
    std::vector<std::uint32_t> m_Low;
    std::vector<std::uint32_t> m_High;
};

} // namespace mesh
} // namespace scene
} // namespace qel
