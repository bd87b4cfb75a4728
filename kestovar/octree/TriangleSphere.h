#pragma once

#include "kernel/math/Vector.h"
#include "kestovar/KestovarExport.h"

#include <cstddef>

namespace qel {
namespace scene {
class CFaceO;
class CMeshO;
} // namespace scene
namespace collision {

/// Bounding spheres of single triangles, cached per mesh.
///
/// Each mesh gets its own table, indexed by face position and guarded by a read-write
/// lock, so octree building and the triangle tests of other threads may use it at once.
/// A table belongs to a mesh's vertex and face arrays: when they are reallocated (the mesh
/// was edited or replaced at the same address) the table is rebuilt on next use;
/// forgetMesh drops it, e.g. when a mesh is destroyed.
class KESTOVAR_EXPORT TriangleSphere
{
public:
    struct TriangleSphereInfo
    {
        qel::math::Vector<double, 4> center;
        double radius = 0.0;
    };

    /// A new sphere for the face (the caller owns it): the circumcentre and the distance
    /// to the first corner; for a degenerate triangle (no finite circumcentre) the
    /// centroid and the largest distance to a corner.
    static TriangleSphereInfo *createInfo(const qel::scene::CFaceO *face);
    /// The face's sphere, computed on first use and cached with its mesh.
    static TriangleSphereInfo sphereOf(const qel::scene::CFaceO *face);
    /// Whether the bounding spheres of the two faces meet.
    static bool spheresInterlap(const qel::scene::CFaceO *a, const qel::scene::CFaceO *b);
    /// Drops the mesh's table.
    static void forgetMesh(const qel::scene::CMeshO *mesh);
    /// Number of spheres cached for the mesh.
    static std::size_t cachedSpheres(const qel::scene::CMeshO *mesh);

    TriangleSphere() = delete;
};

} // namespace collision
} // namespace qel
