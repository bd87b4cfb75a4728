#pragma once

#include "menrith/MenrithExport.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace qel {
namespace commands {
namespace trajectory {

/// The stepping of a play-back, apart from the results and threads it drives: which step is
/// shown next, how long to wait, the pause gate and the abort. Time and waiting come from
/// the hooks, so the rules can be followed step by step with a clock of one's own.
///
/// Thread: run* in the play-back's thread; setPaused and abort from any thread (abort also
/// releases a pause and ends a wait at once).
class MENRITH_EXPORT PlaybackLoop
{
public:
    struct Hooks
    {
        /// The number of time steps now (the list may be emptied while playing).
        std::function<size_t()> count;
        /// Shows step n; returns when it is shown.
        std::function<void(quint64 n)> show;
        /// Milliseconds on a monotonic clock.
        std::function<double()> now;
        /// Waits ms milliseconds or until the loop is aborted (default: waitFor).
        std::function<void(qint64 ms)> sleep;
    };

    explicit PlaybackLoop(Hooks hooks);

    /// Fixed delay: shows the steps from start on, skip apart, delay ms between them (a
    /// negative delay counts as 0), wrapping to step 0 past the end, until aborted or the
    /// list is empty. A start beyond the list begins at step 0.
    void runDelay(quint64 start, int delay, quint64 skip);
    /// Total duration: D ms planned per step; steps are skipped where showing them falls
    /// behind the plan by more than 1 ms, the wait grows by 1 ms where it runs ahead. A
    /// pause restarts the plan at the step shown.
    void runDuration(quint64 start, double stepMs);

    /// Once (for runs nobody can stop): the run* calls end after the last step instead of
    /// wrapping to step 0, and a skip of 0 steps by 1. Set before a run.
    void setOnce(bool once) { m_Once = once; }
    bool isOnce() const { return m_Once; }

    void setPaused(bool paused);
    bool isPaused() const;
    void abort();
    bool isAborted() const { return m_Aborted.load(); }

    /// Waits ms milliseconds on the steady clock, or until abort.
    void waitFor(qint64 ms);

private:
    /// Blocks while paused (and not aborted); true when a pause took effect since the last call.
    bool passGate();

    Hooks m_Hooks;
    std::atomic<bool> m_Aborted{false};
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Paused = false;
    bool m_PauseHappened = false;
    bool m_Once = false;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
