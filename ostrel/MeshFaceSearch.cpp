/*
 * Finds the faces that touch vertices accepted by the caller's test, which sees world positions.
 * collectFaces passes each element's mesh and complete transform to facesAroundWantedVertices and
 * maps the element to the face indices found; elements without a mesh or without a hit are left
 * out.
 */
#include "ostrel/MeshFaceSearch.h"

#include "kernel/math/Flush.h"
#include "ostrel/CFaceO.h"
#include "ostrel/CMeshO.h"
#include "ostrel/CVertexO.h"
#include "ostrel/MeshElementAccess.h"

#include <set>

namespace qel {
namespace scene {

std::vector<unsigned int> facesAroundWantedVertices(const CMeshO &mesh, const SceneElement::Matrix &transform,
                                                    const VertexTest &wanted)
{
    // A face with two wanted corners is reached from both; the set keeps it once and gives
    // ascending indices.
    std::set<unsigned int> faces;
    for (const CVertexO &vertex : mesh.vert) {
        if (vertex.IsD())
            continue;
        const auto &p = vertex.cP();
        const SceneElement::Vector4 world =
            transform * SceneElement::Vector4(double(p[0]), double(p[1]), double(p[2]), 1.0);
        if (!wanted(world))
            continue;
        // Walk the vertex's fan; a broken adjacency must not make the walk endless.
        CFaceO *face = vertex.VFp();
        int corner = vertex.VFi();
        size_t steps = 0;
        // With 2 faces, a chain that loops ends after 3 passes at the latest.
        while (face && corner >= 0 && corner < 3 && steps++ <= mesh.face.size()) {
            if (!face->IsD())
                faces.insert(static_cast<unsigned int>(mesh.index(face)));
            // Both links belong to the current corner, so next is read before corner is
            // overwritten.
            CFaceO *next = face->VFp(corner);
            corner = face->VFi(corner);
            face = next;
        }
    }
    return std::vector<unsigned int>(faces.begin(), faces.end());
}

FaceMap collectFaces(const SceneElement::HandleList &elements, const VertexTest &wanted)
{
    FaceMap map;
    for (const SceneElement::Handle &element : elements) {
        const CMeshO *mesh = meshaccess::loadedMeshOf(element.get());
        if (!mesh)
            continue;
        std::vector<unsigned int> faces =
            facesAroundWantedVertices(*mesh, element->getCompleteTransformMatrix(), wanted);
        if (!faces.empty())
            map.emplace(element, std::move(faces));
    }
    return map;
}

} // namespace scene
} // namespace qel
