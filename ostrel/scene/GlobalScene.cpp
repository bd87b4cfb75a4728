#include "ostrel/scene/GlobalScene.h"

#include "ostrel/scene/Scene.h"

#include <mutex>

namespace qel {
namespace scene {

namespace {
std::mutex g_Mutex;

qel::util::VyrPointer<Scene> &holder()
{
    // Never destroyed at exit: the scene must go while the event manager and the
    // library are still there, which release() sees to.
    static auto *scene = new qel::util::VyrPointer<Scene>();
    return *scene;
}
} // namespace

qel::util::VyrPointer<Scene> GlobalScene::get()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    qel::util::VyrPointer<Scene> &scene = holder();
    if (scene.isNull())
        scene = new Scene();
    return scene;
}

bool GlobalScene::exists()
{
    std::lock_guard<std::mutex> lock(g_Mutex);
    return holder().valid();
}

void GlobalScene::release()
{
    qel::util::VyrPointer<Scene> dropped;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        std::swap(dropped, holder());
    }
    // The scene (and its elements' deletion events) goes here, outside the lock.
}

} // namespace scene
} // namespace qel
