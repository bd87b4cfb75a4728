#include "ostrel/scene/StructureHolders.h"

#include "kernel/util/WorkerDelegate.h"
#include "ostrel/scene/Scene.h"

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace qel {
namespace scene {
namespace structureholders {

namespace {

/// What holds one scene now. An entry with nothing in it is dropped, so the scene's
/// address names no stale state once the scene is gone.
struct Holds
{
    int computations = 0;
    int waiting = 0;
    /// One entry per granted change claim: the thread that took it.
    std::vector<std::thread::id> changes;
};

// Guards everything below; never held while calling out (the brief holders' wait, the
// scene's counter and its events run outside it).
std::mutex s_Mutex;
std::condition_variable s_ChangeEnded;
std::function<void()> s_BriefHoldersWait;
std::map<const Scene *, Holds> s_Holds;

void dropIfIdle(const Scene *scene)
{
    const auto found = s_Holds.find(scene);
    if (found != s_Holds.end() && found->second.computations == 0 && found->second.waiting == 0
        && found->second.changes.empty())
        s_Holds.erase(found);
}

bool changedOnAnotherThread(const Holds &holds)
{
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(holds.changes.begin(), holds.changes.end(), [self](std::thread::id id) { return id != self; });
}

void waitForBriefHolders()
{
    std::function<void()> wait;
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        wait = s_BriefHoldersWait;
    }
    // Called outside the mutex: the wait may run the application thread's events.
    if (wait)
        wait();
}

} // namespace

void setBriefHoldersWait(std::function<void()> wait)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_BriefHoldersWait = std::move(wait);
}

bool heldByComputation(const Scene &scene)
{
    waitForBriefHolders();
    std::lock_guard<std::mutex> lock(s_Mutex);
    const auto found = s_Holds.find(&scene);
    return found != s_Holds.end() && found->second.computations > 0;
}

void beginComputation(Scene &scene)
{
    {
        std::unique_lock<std::mutex> lock(s_Mutex);
        // The entry stays while this call waits in it (waiting > 0): the reference holds.
        Holds &holds = s_Holds[&scene];
        // The application thread never waits for background work: a change may wait for it.
        // Without an application object no thread is the application thread here.
        const bool applicationThread =
            QCoreApplication::instance() && qel::util::WorkerDelegate::isApplicationThread();
        if (!applicationThread) {
            ++holds.waiting;
            s_ChangeEnded.wait(lock, [&holds] { return !changedOnAnotherThread(holds); });
            --holds.waiting;
        }
        ++holds.computations;
    }
    scene.structureLock();
}

void endComputation(Scene &scene)
{
    scene.structureUnlock();
    std::lock_guard<std::mutex> lock(s_Mutex);
    const auto found = s_Holds.find(&scene);
    if (found == s_Holds.end() || found->second.computations == 0)
        return;
    --found->second.computations;
    dropIfIdle(&scene);
}

int waitingComputations(const Scene &scene)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    const auto found = s_Holds.find(&scene);
    return found == s_Holds.end() ? 0 : found->second.waiting;
}

ComputationHold::ComputationHold(const qel::util::VyrPointer<Scene> &scene) : mp_Scene(scene)
{
    if (mp_Scene)
        beginComputation(*mp_Scene);
}

ComputationHold::~ComputationHold()
{
    if (mp_Scene)
        endComputation(*mp_Scene);
}

ChangeClaim::ChangeClaim(const Scene &scene) : mp_Scene(&scene), m_Thread(std::this_thread::get_id())
{
    waitForBriefHolders();
    std::lock_guard<std::mutex> lock(s_Mutex);
    const auto found = s_Holds.find(mp_Scene);
    if (found != s_Holds.end() && found->second.computations > 0)
        return;
    s_Holds[mp_Scene].changes.push_back(m_Thread);
    m_Granted = true;
}

ChangeClaim::ChangeClaim(ChangeClaim &&other) noexcept
    : mp_Scene(other.mp_Scene), m_Thread(other.m_Thread), m_Granted(other.m_Granted)
{
    other.m_Granted = false;
}

ChangeClaim::~ChangeClaim()
{
    if (!m_Granted)
        return;
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        const auto found = s_Holds.find(mp_Scene);
        if (found != s_Holds.end()) {
            std::vector<std::thread::id> &changes = found->second.changes;
            const auto mine = std::find(changes.begin(), changes.end(), m_Thread);
            if (mine != changes.end())
                changes.erase(mine);
            dropIfIdle(mp_Scene);
        }
    }
    s_ChangeEnded.notify_all();
}

} // namespace structureholders
} // namespace scene
} // namespace qel
