#pragma once

#include "ostrel/OstrelExport.h"

#include <vector>

namespace qel {
namespace scene {

class CFaceO;
class CMeshO;
class SceneElement;

/// What the scene's own kinds need of mesh elements, in one place: the loaded mesh and
/// the face selection. Other kinds answer null or nothing.
namespace meshaccess {

/// The loaded mesh of a mesh element, or null.
OSTREL_EXPORT const CMeshO *loadedMeshOf(const SceneElement *element);
/// The selected faces of a mesh element (any order); empty for other elements.
OSTREL_EXPORT std::vector<const CFaceO *> selectedFacesOf(const SceneElement *element);
/// Replaces the face selection of a mesh element by the faces at these indices of its
/// loaded mesh; false when the element is no mesh element.
OSTREL_EXPORT bool replaceFaceSelection(SceneElement *element, const std::vector<unsigned int> &faces);

} // namespace meshaccess
} // namespace scene
} // namespace qel
