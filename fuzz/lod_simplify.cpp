// A small indexed mesh and a fraction from the bytes, simplified as "setlod" does it: the
// run must end, reach its target or run out of candidates, and leave every live face on
// live vertices of the mesh.
//
// Bytes: [vertices - 1 (mod 64)] [fraction (x / 200)] then 3 signed bytes per vertex
// (coordinates, coarse so that points coincide often), then 3 bytes per face (corner
// indices mod the vertex count, so repeated corners and duplicate faces occur).
#include "fuzz/FuzzSupport.h"
#include "ostrel/mesh/CMeshO.h"
#include "tessik/simplify/MeshCopy.h"
#include "tessik/simplify/QuadricSimplifier.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    if (size < 2)
        return 0;
    const std::size_t vertices = std::size_t(data[0] % 64) + 1;
    const double fraction = double(data[1]) / 200.0;
    std::size_t at = 2;
    if (size < at + 3 * vertices)
        return 0;
    qel::scene::CMeshO loaded;
    loaded.addVertices(vertices);
    for (std::size_t v = 0; v < vertices; ++v, at += 3)
        loaded.vert[v].P() = qel::scene::Point3d(double(int8_t(data[at])) / 16.0, double(int8_t(data[at + 1])) / 16.0,
                                                 double(int8_t(data[at + 2])) / 16.0);
    for (std::size_t faces = 0; at + 3 <= size && faces < 256; at += 3, ++faces)
        loaded.addFace(data[at] % vertices, data[at + 1] % vertices, data[at + 2] % vertices);

    qel::scene::CMeshO copy;
    if (!qel::lod::simplify::copyForSimplification(loaded, copy, nullptr))
        fuzz::broken(QStringLiteral("the copy failed without an abort"));
    const int faces = copy.fn;
    const double wanted = std::ceil(double(faces) * fraction);
    const int target = std::max(2, wanted >= double(faces) ? faces : int(wanted));
    qel::lod::simplify::QuadricSimplifier simplifier(copy);
    simplifier.init();
    simplifier.setTargetFaces(target);
    bool candidatesLeft = true;
    int rounds = 0;
    while ((candidatesLeft = simplifier.doOptimization()) && simplifier.faceCount() > target)
        if (++rounds > 1000)
            fuzz::broken(QStringLiteral("the simplification does not end"));
    if (simplifier.faceCount() > target && candidatesLeft)
        fuzz::broken(QStringLiteral("stopped above the target with candidates left"));
    simplifier.finish();

    int live = 0;
    for (const qel::scene::CFaceO &f : copy.face) {
        if (f.IsD())
            continue;
        ++live;
        for (int j = 0; j < 3; ++j) {
            const qel::scene::CVertexO *v = f.cV(j);
            if (v < copy.vert.data() || v >= copy.vert.data() + copy.vert.size())
                fuzz::broken(QStringLiteral("a live face points outside the vertices"));
            if (v->IsD())
                fuzz::broken(QStringLiteral("a live face uses a deleted vertex"));
        }
    }
    if (live != copy.fn || live != simplifier.faceCount())
        fuzz::broken(QStringLiteral("the live face count is wrong"));
    return 0;
}
