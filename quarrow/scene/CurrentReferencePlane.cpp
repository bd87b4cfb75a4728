#include "quarrow/scene/CurrentReferencePlane.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "quarrow/scene/SceneReferencePlane.h"

#include <mutex>

namespace qel {
namespace scene {
namespace diagram {
namespace currentreferenceplane {

namespace {

using PlaneHandle = qel::util::VyrPointer<SceneReferencePlane>;
using SceneHandle = qel::util::VyrPointer<Scene>;

/// The plane and the scene it was found in. The scene's handle keeps its address from
/// being reused by a later scene, so comparing it with the global scene is exact; a
/// released global scene stays until the next change or read notices it.
struct Current
{
    SceneHandle scene;
    PlaneHandle plane;
};

// Guards s_Current, s_Following and s_Seeded only for copying and swapping the handles: never held
// while anything waits, and old handles are let go outside it (a plane's or scene's last
// release deletes it).
std::mutex s_Mutex;
Current s_Current;
bool s_Following = false;
/// Whether the scene's plane at the start of following was taken (see seed).
bool s_Seeded = false;

void replace(Current next)
{
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        std::swap(s_Current, next);
    }
    // `next` now holds the old handles; they go here, outside the mutex.
}

/// The first plane of a scene whose data lock the caller holds.
PlaneHandle firstPlaneOf(const Scene &scene)
{
    return scene.getFirstSceneElementByType(SceneReferencePlane::TypeName).dynamicCast<SceneReferencePlane>();
}

// On the changing thread, with the scene's data lock held (see Scene::addElement and
// removeElement): the element list already shows the change.
void elementChanged(qel::main::Event *event)
{
    const auto *element = static_cast<const SceneElement *>(event->getData());
    if (!element || element->getTypeName() != SceneReferencePlane::TypeName)
        return;
    if (!GlobalScene::exists())
        return;
    const SceneHandle scene = GlobalScene::get();
    if (scene.get() != event->getSender())
        return; // another scene's plane (a test's own scene)
    replace(Current{scene, firstPlaneOf(*scene)});
}

// A static owner for the event registrations.
const char s_Owner = 0;

/// Takes the global scene's current plane once, under the scene's data lock, which every
/// structure change holds while it fires its events: no change slips between. Tried, never
/// waited for; a busy scene is tried again by the next read.
void seed()
{
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        if (s_Seeded || !s_Following)
            return;
    }
    if (!GlobalScene::exists())
        return;
    const SceneHandle scene = GlobalScene::get();
    if (!scene->tryLock())
        return;
    replace(Current{scene, firstPlaneOf(*scene)});
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        s_Seeded = true;
    }
    scene->unlock();
}

} // namespace

void follow()
{
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        if (s_Following)
            return;
        s_Following = true;
    }
    auto *events = qel::main::EventManager::getInstance();
    for (const auto id : {qel::events::scene::SCENE_ELEMENT_ADDED, qel::events::scene::SCENE_ELEMENT_REMOVED})
        events->registerEventFunction(id, qel::main::EventFunction(&elementChanged), &s_Owner);
    seed();
}

PlaneHandle get()
{
    seed();
    Current now;
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        now = s_Current;
    }
    if (!now.plane)
        return PlaneHandle();
    if (GlobalScene::exists() && GlobalScene::get() == now.scene)
        return now.plane;
    // The global scene was replaced: its plane is no longer the scene's.
    replace(Current());
    return PlaneHandle();
}

} // namespace currentreferenceplane
} // namespace diagram
} // namespace scene
} // namespace qel
