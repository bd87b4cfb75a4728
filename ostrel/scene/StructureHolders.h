#pragma once

#include "ostrel/OstrelExport.h"

#include "kernel/util/VyrPointer.h"

#include <functional>
#include <thread>

namespace qel {
namespace scene {

class Scene;

/// Who keeps a command that adds, removes or re-hangs the scene's elements from running.
/// Three kinds of work touch the scene's structure:
/// - long computations (a trajectory run, an indentation search or its refinement, a fit
///   of a model): they work on the models for a long time, and a model taken away or
///   added under them would crash them or corrupt their steps. They mark themselves with
///   beginComputation; a structure change is refused while one runs;
/// - brief work that ends by itself (the collision module's detection passes): a structure
///   change waits for it;
/// - short holders of the scene's structure counter (drawing, grabbing, an open dialog):
///   the counter's events disable the structure commands' menu entries meanwhile, but they
///   never make a structure change fail.
/// - reports reading the scene ("createreport"): a structure change waits for them on a
///   command thread; the application thread never waits, so a change there is refused
///   while a report reads (see ReadHold).
/// A structure change claims the scene (ChangeClaim) for as long as it runs, in one step
/// with its check: a computation or a report that begins meanwhile waits for the change to
/// end, so no change that passed its check ever runs under one.
namespace structureholders {

/// Registers how to wait for the brief holders (the collision controller registers its
/// wait for the requested passes while it exists; an empty function unregisters). Any
/// thread.
OSTREL_EXPORT void setBriefHoldersWait(std::function<void()> wait);

/// Waits for the brief holders, then tells whether a computation holds the scene. On the
/// application thread the registered wait keeps its events moving.
OSTREL_EXPORT bool heldByComputation(const Scene &scene);

/// Marks a computation on the scene until endComputation (on any thread). It first waits
/// while a structure change claimed on another thread still runs, and while a report or a
/// save reads on another thread: changes and reads end by themselves, and command threads
/// are never shared with a waiting command. A change
/// claimed on the calling thread (a command that changes the scene, then computes on it)
/// does not hold it back. Also takes the scene's structure counter, so the structure
/// commands' menu entries are disabled while the computation runs. Computations run in
/// command threads; one begun on the application thread does not wait (that thread
/// never waits for background work).
OSTREL_EXPORT void beginComputation(Scene &scene);
OSTREL_EXPORT void endComputation(Scene &scene);

/// How many beginComputation and beginRead calls wait for a change to end now (what tests
/// observe).
OSTREL_EXPORT int waitingComputations(const Scene &scene);

/// Who reads the scene with beginRead: what a refused change names as the reason.
enum class Reader
{
    /// "createreport" building a report.
    Report,
    /// A project save (or a savepoint) writing the scene and the modules' data.
    Save,
};

/// Marks a report reading the scene until endRead (any thread). Like beginComputation it
/// first waits while a change claimed on another thread still runs (not on the application
/// thread). While it reads, a change claimed on another command thread waits for it to end,
/// and one claimed on the application thread is refused (Refusal::Report, or Refusal::Save
/// when the reader is a save). It refuses no change by itself and takes no structure
/// counter: the menu entries stay enabled.
OSTREL_EXPORT void beginRead(Scene &scene, Reader reader = Reader::Report);
/// beginRead for a reader of what computations produce (a project save that writes the
/// collision steps): it also waits, off the application thread, until no computation holds
/// the scene. End it with endRead.
OSTREL_EXPORT void beginReadOfResults(Scene &scene, Reader reader = Reader::Report);
OSTREL_EXPORT void endRead(Scene &scene);

/// How many change claims wait for a report to end now (what tests observe).
OSTREL_EXPORT int waitingChanges(const Scene &scene);

/// Runs `change` under a granted claim on the application thread: at once when the scene is
/// free, otherwise once the last computation or report holding it has ended (queued from
/// the thread that ends it to the application thread, claimed again there). For display
/// elements a window adds or removes itself: the user expects them to follow, not a
/// refusal. Call it on the application thread. True when the change ran at once. The
/// handle keeps the scene alive until the change has run.
OSTREL_EXPORT bool changeWhenFree(const qel::util::VyrPointer<Scene> &scene, std::function<void()> change);

/// beginComputation for a scope: the scene is held until the guard ends.
class OSTREL_EXPORT ComputationHold
{
public:
    explicit ComputationHold(const qel::util::VyrPointer<Scene> &scene);
    ~ComputationHold();
    ComputationHold(const ComputationHold &) = delete;
    ComputationHold &operator=(const ComputationHold &) = delete;

private:
    qel::util::VyrPointer<Scene> mp_Scene;
};

/// beginRead (ofResults: beginReadOfResults) for a scope: a report or a save holds the scene
/// until the guard ends.
class OSTREL_EXPORT ReadHold
{
public:
    explicit ReadHold(const qel::util::VyrPointer<Scene> &scene, Reader reader = Reader::Report,
                      bool ofResults = false);
    ~ReadHold();
    ReadHold(const ReadHold &) = delete;
    ReadHold &operator=(const ReadHold &) = delete;

private:
    qel::util::VyrPointer<Scene> mp_Scene;
};

/// Why a claim was not granted.
enum class Refusal
{
    None,
    /// A computation holds the scene.
    Computation,
    /// A report reads it and the claim was taken on the application thread, which never
    /// waits for background work.
    Report,
    /// The same for a project save that reads it.
    Save,
};

/// What a ChangeClaim is taken for.
enum class Claimed
{
    /// Adding, removing or re-hanging elements (or the results a computation writes).
    Structure,
    /// Moving an element (a line that translates, turns or places a model): refused while a
    /// computation holds the scene, like a structure change, but it waits for nothing. The
    /// collision passes follow every move by design (so one move does not wait for the
    /// passes of the one before), and a report reading the scene does not hold a move back.
    Move,
};

/// A structure change's claim on the scene. Taking it waits for the brief holders, and on a
/// command thread for the reports that read the scene; it is granted unless a computation
/// holds the scene (or, on the application thread, a report reads it), and while a granted
/// claim lives no computation or report begins on another thread. A thread that already
/// holds a granted claim does not wait for reports (one begun meanwhile waits for it).
/// Released when the claim ends (a moved-from claim releases nothing); the scene must
/// outlive it. A move's claim (Claimed::Move) waits for nothing and is granted unless a
/// computation holds the scene; while it lives no computation begins on another thread.
class OSTREL_EXPORT ChangeClaim
{
public:
    explicit ChangeClaim(const Scene &scene, Claimed claimed = Claimed::Structure);
    ChangeClaim(ChangeClaim &&other) noexcept;
    ~ChangeClaim();
    ChangeClaim(const ChangeClaim &) = delete;
    ChangeClaim &operator=(const ChangeClaim &) = delete;
    ChangeClaim &operator=(ChangeClaim &&) = delete;

    bool granted() const { return m_Granted; }
    Refusal refusal() const { return m_Refusal; }

private:
    const Scene *mp_Scene;
    std::thread::id m_Thread;
    bool m_Granted = false;
    Refusal m_Refusal = Refusal::None;
};

} // namespace structureholders
} // namespace scene
} // namespace qel
