/*
 * Forwards to the viewer's handle of the global scene and keeps no state, so callers need not
 * include the viewer.
 */
#include "ostrel/scene/GlobalScene.h"

#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/Scene.h"

namespace qel {
namespace scene {

qel::util::VyrPointer<Scene> GlobalScene::get()
{
    return _GlobalScene();
}

bool GlobalScene::exists()
{
    return qel::gui::Viewer::hasGlobalScene();
}

void GlobalScene::release()
{
    qel::gui::Viewer::releaseGlobalScene();
}

} // namespace scene
} // namespace qel
