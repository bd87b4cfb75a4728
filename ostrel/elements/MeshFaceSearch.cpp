/*
 * Finds the faces that touch vertices accepted by a caller's test in scene coordinates.
 * collectFaces runs the search on the loaded mesh of each element and files a non-empty result
 * under the element's handle. The search tests the live vertices and reaches their faces through
 * the vertex fans when the mesh has that adjacency, or else by a pass over the faces.
 */
#include "ostrel/elements/MeshFaceSearch.h"

#include "kernel/math/Flush.h"
#include "ostrel/mesh/CFaceO.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/CVertexO.h"
#include "ostrel/elements/MeshElementAccess.h"

#include <set>

namespace qel {
namespace scene {

std::vector<unsigned int> facesAroundWantedVertices(const CMeshO &mesh, const SceneElement::Matrix &transform,
                                                    const VertexTest &wanted)
{
    // A face with several wanted corners is met more than once; the set keeps one entry and
    // supplies the ascending order.
    std::set<unsigned int> faces;
    std::vector<bool> wantedVertices(mesh.vert.size(), false);
    for (size_t v = 0; v < mesh.vert.size(); ++v) {
        const CVertexO &vertex = mesh.vert[v];
        if (vertex.IsD())
            continue;
        const auto &p = vertex.cP();
        const SceneElement::Vector4 world =
            transform * SceneElement::Vector4(double(p[0]), double(p[1]), double(p[2]), 1.0);
        if (!wanted(world))
            continue;
        wantedVertices[v] = true;
        if (!mesh.hasVFAdjacency())
            continue;
        // Walk the vertex's fan; a broken adjacency must not make the walk endless.
        CFaceO *face = vertex.VFp();
        int corner = vertex.VFi();
        size_t steps = 0;
        // In a mesh of 4 faces the walk ends after at most 5 steps, even when the links form a
        // ring.
        while (face && corner >= 0 && corner < 3 && steps++ <= mesh.face.size()) {
            if (!face->IsD())
                faces.insert(static_cast<unsigned int>(mesh.index(face)));
            // Both links are read from the current face at the old corner. Changing either
            // variable sooner would follow the fan of another vertex.
            CFaceO *next = face->VFp(corner);
            corner = face->VFi(corner);
            face = next;
        }
    }
    if (!mesh.hasVFAdjacency()) {
        // Without fans, the faces are found by their corners.
        for (size_t f = 0; f < mesh.face.size(); ++f) {
            const CFaceO &face = mesh.face[f];
            if (face.IsD())
                continue;
            for (int corner = 0; corner < 3; ++corner) {
                const CVertexO *vertex = face.cV(corner);
                // One wanted corner is enough. The range check keeps an index outside the vertex
                // list from reading past the marks.
                if (vertex && mesh.index(vertex) < wantedVertices.size() && wantedVertices[mesh.index(vertex)]) {
                    faces.insert(static_cast<unsigned int>(f));
                    break;
                }
            }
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
