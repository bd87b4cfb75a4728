#include "ostrel/MeshElementAccess.h"

namespace qel {
namespace scene {
namespace meshaccess {

// Mesh elements arrive with the model-loading work; until then no element of the scene
// carries a mesh, and these answers keep every caller on its "no mesh" path.

const CMeshO *loadedMeshOf(const SceneElement *)
{
    return nullptr;
}

std::vector<const CFaceO *> selectedFacesOf(const SceneElement *)
{
    return {};
}

bool replaceFaceSelection(SceneElement *, const std::vector<unsigned int> &)
{
    return false;
}

} // namespace meshaccess
} // namespace scene
} // namespace qel
