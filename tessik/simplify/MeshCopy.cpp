/*
 * Builds a working copy of a mesh in stages: optional components, mesh-wide data, vertices, faces,
 * then topology. Vertices come before faces because each face corner is translated by its index
 * into the target's vertex array. Worker ranges share one stop flag, which is checked after each
 * parallel stage so that no later stage runs on a half-filled array.
 */
#include "tessik/simplify/MeshCopy.h"

#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"
#include "ostrel/mesh/algorithms/ParallelParts.h"
#include "kernel/util/HugePages.h"

namespace qel {
namespace lod {
namespace simplify {

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::mesh::forEachPart;
using qel::scene::mesh::MinItemsPerPart;

namespace {

// A null pointer means the copy cannot be cancelled. Relaxed order is enough, since the flag is
// only polled and no other data is read on the strength of it.
bool aborted(const std::atomic<bool> *abort)
{
    return abort != nullptr && abort->load(std::memory_order_relaxed);
}

} // namespace

bool copyForSimplification(const CMeshO &source, CMeshO &target, const std::atomic<bool> *abort)
{
    target.Clear();
    if (source.hasFaceColor())
        target.enableFaceColor();
    if (source.hasFaceMark())
        target.enableFaceMark();
    if (source.hasWedgeTexCoord())
        target.enableWedgeTexCoord();
    if (source.hasFaceQuality())
        target.enableFaceQuality();
    if (source.hasFFAdjacency())
        target.enableFFAdjacency();
    if (source.hasVFAdjacency())
        target.enableVFAdjacency();
    target.bbox = source.bbox;
    target.textures = source.textures;
    target.normalmaps = source.normalmaps;
    if (aborted(abort))
        return false;

    // The target is empty, so nothing points into its arrays yet: they can be reserved
    // directly, with the huge-page hint that spares most page faults of filling them.
    qel::util::reserveLarge(target.vert, source.vert.size());
    qel::util::reserveLarge(target.face, source.face.size());

    // Vertices, then faces, by ranges, one thread each: every element is written by one.
    // The fan starts point into the source and are rebuilt below.
    std::atomic<bool> stopped{false};
    if (!source.vert.empty()) {
        CVertexO *first = target.addVertices(source.vert.size());
        forEachPart(source.vert.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                // The test uses the absolute index, not the offset in the range: a range starting
                // at 5000 first polls at 8192.
                if ((i & 4095u) == 0 && aborted(abort)) {
                    stopped = true;
                    return;
                }
                first[i] = source.vert[i];
                first[i].VFp() = nullptr;
                first[i].VFi() = -1;
            }
        });
    }
    // Every slot is copied, deleted or not, so the live count is taken from the source, not from
    // the array's size.
    target.vn = source.vn;
    // The stop flag records that a range was left unfinished, even if the caller's flag has been
    // reset since.
    if (stopped || aborted(abort))
        return false;

    if (!source.face.empty())
        target.addFaces(source.face.size());
    const CVertexO *sourceBase = source.vert.data();
    CVertexO *targetBase = target.vert.data();
    forEachPart(source.face.size(), MinItemsPerPart, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (aborted(abort)) {
                stopped = true;
                return;
            }
            const CFaceO &from = source.face[i];
            CFaceO &to = target.face[i];
            to.SetFlags(from.Flags());
            to.N() = from.cN();
            for (int j = 0; j < 3; ++j) {
                const CVertexO *v = from.cV(j);
                // Both arrays keep the same order, so the pointer difference is the index: a
                // corner at source vertex 7 becomes target vertex 7.
                to.V(j) = v ? targetBase + (v - sourceBase) : nullptr;
            }
            if (source.hasFaceColor())
                to.SetC(from.C());
            if (source.hasFaceMark())
                to.SetIMark(from.IMark());
            if (source.hasWedgeTexCoord())
                for (int j = 0; j < 3; ++j)
                    to.SetWT(j, from.WT(j));
            if (source.hasFaceQuality())
                to.SetQ(from.Q());
        }
    });
    if (stopped)
        return false;
    target.fn = source.fn;
    if (aborted(abort))
        return false;

    // This needs every corner in place, and it is not given the abort flag.
    qel::scene::mesh::updateTopology(target);
    // An abort during the rebuild therefore still yields false, although the copy is complete by
    // then.
    return !aborted(abort);
}

} // namespace simplify
} // namespace lod
} // namespace qel
