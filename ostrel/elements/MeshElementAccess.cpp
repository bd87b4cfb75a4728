/*
 * Gives callers that hold a plain SceneElement access to mesh data. Each function uses
 * dynamic_cast to find out whether the element is a SceneVCGModel, so a null pointer or another
 * kind yields null, an empty list or false.
 */
#include "ostrel/elements/MeshElementAccess.h"

#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"

namespace qel {
namespace scene {
namespace meshaccess {

const CMeshO *loadedMeshOf(const SceneElement *element)
{
    const auto *model = dynamic_cast<const SceneVCGModel *>(element);
    const MeshModel *mesh = model ? model->getMeshModel() : nullptr;
    // The mesh is a member of its MeshModel, so the pointer is good only while that model lives.
    return mesh ? &mesh->m_LoadedMesh : nullptr;
}

std::vector<const CFaceO *> selectedFacesOf(const SceneElement *element)
{
    const auto *model = dynamic_cast<const SceneVCGModel *>(element);
    if (!model)
        return {};
    const std::set<const CFaceO *> selected = model->getSelectedFaces();
    return std::vector<const CFaceO *>(selected.begin(), selected.end());
}

bool replaceFaceSelection(SceneElement *element, const std::vector<unsigned int> &faces)
{
    auto *model = dynamic_cast<SceneVCGModel *>(element);
    if (!model)
        return false;
    // Without the clearing, the new faces would join the old selection. An empty index list just
    // clears it.
    model->clearFaceSelection();
    model->addFaceSelection(faces);
    return true;
}

} // namespace meshaccess
} // namespace scene
} // namespace qel
