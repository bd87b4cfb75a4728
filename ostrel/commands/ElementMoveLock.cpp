#include "ostrel/commands/ElementMoveLock.h"

#include "kernel/util/WorkerDelegate.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace qel {
namespace commands {
namespace scene {

namespace {
std::mutex g_MovingMutex;
std::condition_variable g_MoveEnded;
std::set<const qel::scene::SceneElement *> g_Moving; ///< elements a command moves now
} // namespace

ElementMoveLock::ElementMoveLock(const qel::scene::SceneElement *element)
{
    if (!element)
        return;
    std::unique_lock<std::mutex> lock(g_MovingMutex);
    if (qel::util::WorkerDelegate::isApplicationThread()) {
        if (g_Moving.count(element))
            return;
    } else {
        g_MoveEnded.wait(lock, [element] { return !g_Moving.count(element); });
    }
    g_Moving.insert(element);
    mp_Element = element;
}

ElementMoveLock::ElementMoveLock(ElementMoveLock &&other) noexcept : mp_Element(other.mp_Element)
{
    other.mp_Element = nullptr;
}

ElementMoveLock::~ElementMoveLock()
{
    if (!mp_Element)
        return;
    {
        std::lock_guard<std::mutex> lock(g_MovingMutex);
        g_Moving.erase(mp_Element);
    }
    g_MoveEnded.notify_all();
}

} // namespace scene
} // namespace commands
} // namespace qel
