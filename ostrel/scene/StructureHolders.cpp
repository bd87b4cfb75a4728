#include "ostrel/scene/StructureHolders.h"

#include "ostrel/scene/Scene.h"

#include <mutex>

namespace qel {
namespace scene {
namespace structureholders {

namespace {
std::mutex s_Mutex;
std::function<void()> s_BriefHoldersWait;
} // namespace

void setBriefHoldersWait(std::function<void()> wait)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_BriefHoldersWait = std::move(wait);
}

bool heldByComputation(const Scene &scene)
{
    std::function<void()> wait;
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        wait = s_BriefHoldersWait;
    }
    // Called outside the mutex: the wait may run the application thread's events.
    if (wait)
        wait();
    return scene.isStructureLocked();
}

} // namespace structureholders
} // namespace scene
} // namespace qel
