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
    /// Computations and reports waiting for changes to end.
    int waiting = 0;
    /// Change claims waiting for reports to end.
    int waitingChanges = 0;
    /// One entry per granted change claim: the thread that took it.
    std::vector<std::thread::id> changes;
    /// One entry per report or save that reads the scene: the thread it reads on.
    std::vector<std::thread::id> reads;
    /// Who reads, in the order of `reads`.
    std::vector<Reader> readers;
    /// Changes waiting for the scene to be free, each with the handle that keeps it alive.
    std::vector<std::pair<qel::util::VyrPointer<Scene>, std::function<void()>>> deferred;
};

// Guards everything below; never held while calling out (the brief holders' wait, the
// scene's counter and its events, deferred changes run outside it).
std::mutex s_Mutex;
// Notified when a change claim or a report ends.
std::condition_variable s_ChangeEnded;
std::function<void()> s_BriefHoldersWait;
std::map<const Scene *, Holds> s_Holds;

void dropIfIdle(const Scene *scene)
{
    const auto found = s_Holds.find(scene);
    if (found != s_Holds.end() && found->second.computations == 0 && found->second.waiting == 0
        && found->second.waitingChanges == 0 && found->second.changes.empty() && found->second.reads.empty()
        && found->second.deferred.empty())
        s_Holds.erase(found);
}

bool onAnotherThread(const std::vector<std::thread::id> &threads)
{
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(threads.begin(), threads.end(), [self](std::thread::id id) { return id != self; });
}

/// Who reads the scene on another thread (the first such reader); Report when none does.
Reader readerOnAnotherThread(const Holds &holds)
{
    const std::thread::id self = std::this_thread::get_id();
    for (std::size_t i = 0; i < holds.reads.size() && i < holds.readers.size(); ++i)
        if (holds.reads[i] != self)
            return holds.readers[i];
    return Reader::Report;
}

bool onThisThread(const std::vector<std::thread::id> &threads)
{
    return std::find(threads.begin(), threads.end(), std::this_thread::get_id()) != threads.end();
}

// Without an application object no thread is the application thread here.
bool onApplicationThread()
{
    return QCoreApplication::instance() && qel::util::WorkerDelegate::isApplicationThread();
}

/// What a beginning holder waits for besides the changes claimed on other threads.
enum WaitAlso { NothingElse = 0, ReadsOfOtherThreads = 1, Computations = 2 };

/// Waits (off the application thread) until no change claimed on another thread runs, and
/// what `also` names. The entry stays while the call waits in it (waiting > 0): the
/// reference holds.
void waitForChangesOfOtherThreads(std::unique_lock<std::mutex> &lock, Holds &holds, int also = NothingElse)
{
    if (onApplicationThread())
        return;
    ++holds.waiting;
    s_ChangeEnded.wait(lock, [&holds, also] {
        return !onAnotherThread(holds.changes) && (!(also & ReadsOfOtherThreads) || !onAnotherThread(holds.reads))
               && (!(also & Computations) || holds.computations == 0);
    });
    --holds.waiting;
}

using DeferredChanges = std::vector<std::pair<qel::util::VyrPointer<Scene>, std::function<void()>>>;

/// Takes the changes deferred on a scene that is free now. Called with the mutex held.
DeferredChanges takeDeferred(const Scene *scene)
{
    const auto found = s_Holds.find(scene);
    if (found == s_Holds.end() || found->second.computations > 0 || !found->second.reads.empty())
        return DeferredChanges();
    DeferredChanges deferred;
    deferred.swap(found->second.deferred);
    return deferred;
}

/// Hands taken changes to the application thread, where each claims the scene again.
/// Called without the mutex: the last handle of a scene may go here.
void postDeferred(DeferredChanges deferred)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return; // no application, no window that could have deferred a change
    for (auto &change : deferred)
        QMetaObject::invokeMethod(
            application, [scene = change.first, run = std::move(change.second)] { changeWhenFree(scene, run); },
            Qt::QueuedConnection);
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
        // The application thread never waits for background work: a change may wait for it.
        Holds &holds = s_Holds[&scene];
        // Nor while a report or a save of another thread reads what the computation would
        // change (the collision steps, which a run deletes first).
        waitForChangesOfOtherThreads(lock, holds, ReadsOfOtherThreads);
        ++holds.computations;
    }
    scene.structureLock();
}

void endComputation(Scene &scene)
{
    scene.structureUnlock();
    DeferredChanges deferred;
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        const auto found = s_Holds.find(&scene);
        if (found == s_Holds.end() || found->second.computations == 0)
            return;
        --found->second.computations;
        deferred = takeDeferred(&scene);
        dropIfIdle(&scene);
    }
    s_ChangeEnded.notify_all();
    postDeferred(std::move(deferred));
}

void beginRead(Scene &scene, Reader reader)
{
    std::unique_lock<std::mutex> lock(s_Mutex);
    Holds &holds = s_Holds[&scene];
    waitForChangesOfOtherThreads(lock, holds);
    holds.reads.push_back(std::this_thread::get_id());
    holds.readers.push_back(reader);
}

void beginReadOfResults(Scene &scene, Reader reader)
{
    std::unique_lock<std::mutex> lock(s_Mutex);
    Holds &holds = s_Holds[&scene];
    waitForChangesOfOtherThreads(lock, holds, Computations);
    holds.reads.push_back(std::this_thread::get_id());
    holds.readers.push_back(reader);
}

void endRead(Scene &scene)
{
    DeferredChanges deferred;
    {
        std::lock_guard<std::mutex> lock(s_Mutex);
        const auto found = s_Holds.find(&scene);
        if (found == s_Holds.end())
            return;
        std::vector<std::thread::id> &reads = found->second.reads;
        const auto mine = std::find(reads.begin(), reads.end(), std::this_thread::get_id());
        if (mine == reads.end())
            return;
        std::vector<Reader> &readers = found->second.readers;
        readers.erase(readers.begin() + (mine - reads.begin()));
        reads.erase(mine);
        deferred = takeDeferred(&scene);
        dropIfIdle(&scene);
    }
    s_ChangeEnded.notify_all();
    postDeferred(std::move(deferred));
}

int waitingChanges(const Scene &scene)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    const auto found = s_Holds.find(&scene);
    return found == s_Holds.end() ? 0 : found->second.waitingChanges;
}

bool changeWhenFree(const qel::util::VyrPointer<Scene> &scene, std::function<void()> change)
{
    if (!scene || !change)
        return false;
    {
        const ChangeClaim claim(*scene);
        if (claim.granted()) {
            change();
            return true;
        }
    }
    std::unique_lock<std::mutex> lock(s_Mutex);
    Holds &holds = s_Holds[scene.get()];
    if (holds.computations > 0 || !holds.reads.empty()) {
        holds.deferred.emplace_back(scene, std::move(change));
        return false;
    }
    // Freed between the claim and here: try again at once.
    dropIfIdle(scene.get());
    lock.unlock();
    return changeWhenFree(scene, std::move(change));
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

ReadHold::ReadHold(const qel::util::VyrPointer<Scene> &scene, Reader reader, bool ofResults) : mp_Scene(scene)
{
    if (mp_Scene && ofResults)
        beginReadOfResults(*mp_Scene, reader);
    else if (mp_Scene)
        beginRead(*mp_Scene, reader);
}

ReadHold::~ReadHold()
{
    if (mp_Scene)
        endRead(*mp_Scene);
}

ChangeClaim::ChangeClaim(const Scene &scene, Claimed claimed) : mp_Scene(&scene), m_Thread(std::this_thread::get_id())
{
    const bool structure = claimed == Claimed::Structure;
    if (structure)
        waitForBriefHolders();
    std::unique_lock<std::mutex> lock(s_Mutex);
    Holds &holds = s_Holds[mp_Scene];
    // A report that reads on another thread: a command thread waits for it (and checks
    // again: a computation may have begun meanwhile), the application thread never does. A
    // thread inside a change already goes on: a report begun since waits for that change.
    if (structure && onAnotherThread(holds.reads) && !onThisThread(holds.changes) && holds.computations == 0) {
        if (onApplicationThread()) {
            m_Refusal = readerOnAnotherThread(holds) == Reader::Save ? Refusal::Save : Refusal::Report;
            dropIfIdle(mp_Scene);
            return;
        }
        ++holds.waitingChanges;
        s_ChangeEnded.wait(lock, [&holds] { return holds.computations > 0 || !onAnotherThread(holds.reads); });
        --holds.waitingChanges;
    }
    if (holds.computations > 0) {
        m_Refusal = Refusal::Computation;
        dropIfIdle(mp_Scene);
        return;
    }
    holds.changes.push_back(m_Thread);
    m_Granted = true;
}

ChangeClaim::ChangeClaim(ChangeClaim &&other) noexcept
    : mp_Scene(other.mp_Scene), m_Thread(other.m_Thread), m_Granted(other.m_Granted), m_Refusal(other.m_Refusal)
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
