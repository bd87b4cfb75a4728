#pragma once

#include "ostrel/OstrelExport.h"

#include "ostrel/scene/SceneElement.h"

#include <functional>
#include <map>
#include <vector>

namespace qel {
namespace scene {

class CMeshO;

/// Face indices per mesh element (ascending, into the element's loaded mesh).
using FaceMap = std::map<qel::util::VyrPointer<SceneElement>, std::vector<unsigned int>>;
/// Decides for a vertex position in scene coordinates (w = 1) whether it is wanted.
using VertexTest = std::function<bool(const SceneElement::Vector4 &)>;

/// The faces of the mesh that touch a wanted vertex: every live vertex is carried by the
/// transform (components below Epsilon flushed) and tested; the faces of a wanted
/// vertex's fan are collected through the vertex-face adjacency. Ascending indices.
OSTREL_EXPORT std::vector<unsigned int> facesAroundWantedVertices(const CMeshO &mesh, const SceneElement::Matrix &transform,
                                                    const VertexTest &wanted);

/// facesAroundWantedVertices for every mesh element of the list, under its complete
/// transform; elements without such faces get no entry.
OSTREL_EXPORT FaceMap collectFaces(const SceneElement::HandleList &elements, const VertexTest &wanted);

} // namespace scene
} // namespace qel
