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

/// The plane and the scene it was found in; both null without a plane. The scene's handle
/// keeps its address from being reused by a later scene, so comparing it with the global
/// scene is exact; a global scene released with its plane in it (tests do) stays until the
/// next read or plane change notices it.
struct Current
{
    SceneHandle scene;
    PlaneHandle plane;
};

Current currentOf(const SceneHandle &scene)
{
    PlaneHandle plane =
        scene->getFirstSceneElementByType(SceneReferencePlane::TypeName).dynamicCast<SceneReferencePlane>();
    return plane ? Current{scene, std::move(plane)} : Current();
}

/// The mutex guards the rest only for copying and swapping the handles: it is never held
/// while anything waits, and old handles are let go outside it (a plane's or scene's last
/// release deletes it).
struct State
{
    std::mutex mutex;
    Current current;
    bool following = false;
    /// Whether the scene's plane at the start of following was taken (see seed).
    bool seeded = false;
};

/// Never destroyed: no handle is let go after the program's objects are gone (stop lets
/// them go at the module's end).
State &state()
{
    static State *const s = new State;
    return *s;
}

void replace(Current next)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        std::swap(state().current, next);
    }
    // `next` now holds the old handles; they go here, outside the mutex.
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
    replace(currentOf(scene));
}

// A static owner for the event registrations.
const char s_Owner = 0;

/// Takes the global scene's current plane once, under the scene's data lock, which every
/// structure change holds while it fires its events: no change slips between. Tried, never
/// waited for; a busy scene is tried again by the next read.
void seed()
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().seeded || !state().following)
            return;
    }
    if (!GlobalScene::exists())
        return;
    const SceneHandle scene = GlobalScene::get();
    if (!scene->tryLock())
        return;
    replace(currentOf(scene));
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().seeded = true;
    }
    scene->unlock();
}

} // namespace

void follow()
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (state().following)
            return;
        state().following = true;
        state().seeded = false;
    }
    auto *events = qel::main::EventManager::getInstance();
    for (const auto id : {qel::events::scene::SCENE_ELEMENT_ADDED, qel::events::scene::SCENE_ELEMENT_REMOVED})
        events->registerEventFunction(id, qel::main::EventFunction(&elementChanged), &s_Owner);
    seed();
}

void stop()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&s_Owner, qel::main::EventManager::CallsElsewhere::Leave);
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().following = false;
        state().seeded = false;
    }
    replace(Current());
}

PlaneHandle get()
{
    seed();
    Current now;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        now = state().current;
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
