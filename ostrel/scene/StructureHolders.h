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
/// A structure change claims the scene (ChangeClaim) for as long as it runs, in one step
/// with its check: a computation that begins meanwhile waits for the change to end, so no
/// change that passed its check ever runs under a computation.
namespace structureholders {

/// Registers how to wait for the brief holders (the collision controller registers its
/// wait for the requested passes while it exists; an empty function unregisters). Any
/// thread.
OSTREL_EXPORT void setBriefHoldersWait(std::function<void()> wait);

/// Waits for the brief holders, then tells whether a computation holds the scene. On the
/// application thread the registered wait keeps its events moving.
OSTREL_EXPORT bool heldByComputation(const Scene &scene);

/// Marks a computation on the scene until endComputation (on any thread). It first waits
/// while a structure change claimed on another thread still runs: changes end by
/// themselves, and command threads are never shared with a waiting command. A change
/// claimed on the calling thread (a command that changes the scene, then computes on it)
/// does not hold it back. Also takes the scene's structure counter, so the structure
/// commands' menu entries are disabled while the computation runs. Computations run in
/// command threads; one begun on the application thread does not wait (that thread
/// never waits for background work).
OSTREL_EXPORT void beginComputation(Scene &scene);
OSTREL_EXPORT void endComputation(Scene &scene);

/// How many beginComputation calls wait for a change to end now (what tests observe).
OSTREL_EXPORT int waitingComputations(const Scene &scene);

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

/// A structure change's claim on the scene. Taking it waits for the brief holders; it is
/// granted unless a computation holds the scene, and while a granted claim lives no
/// computation begins on another thread. Released when the claim ends (a moved-from claim
/// releases nothing); the scene must outlive it.
class OSTREL_EXPORT ChangeClaim
{
public:
    explicit ChangeClaim(const Scene &scene);
    ChangeClaim(ChangeClaim &&other) noexcept;
    ~ChangeClaim();
    ChangeClaim(const ChangeClaim &) = delete;
    ChangeClaim &operator=(const ChangeClaim &) = delete;
    ChangeClaim &operator=(ChangeClaim &&) = delete;

    bool granted() const { return m_Granted; }

private:
    const Scene *mp_Scene;
    std::thread::id m_Thread;
    bool m_Granted = false;
};

} // namespace structureholders
} // namespace scene
} // namespace qel
