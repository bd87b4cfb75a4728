/*
 * Drives a play-back by repeating one round: read the count, show a step, wait, pass the pause
 * gate, choose the next step by a fixed skip or by the time taken. m_Mutex guards the pause flags,
 * and m_Wake wakes both the gate and waitFor. The abort flag is never cleared, so a new run after
 * an abort needs a new loop.
 */
#include "menrith/commands/play/PlaybackLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qel {
namespace commands {
namespace trajectory {

PlaybackLoop::PlaybackLoop(Hooks hooks) : m_Hooks(std::move(hooks))
{
    // Capturing this holds because the mutex member makes the class neither copyable nor movable.
    if (!m_Hooks.sleep)
        m_Hooks.sleep = [this](qint64 ms) { waitFor(ms); };
}

void PlaybackLoop::waitFor(qint64 ms)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The predicate keeps a pause change or a spurious wake-up from cutting the wait short.
    m_Wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_Aborted.load(); });
}

void PlaybackLoop::setPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Kept apart from m_Paused, so a pause set and lifted within one wait still reaches
        // passGate.
        if (paused && !m_Paused)
            m_PauseHappened = true;
        m_Paused = paused;
    }
    m_Wake.notify_all();
}

bool PlaybackLoop::isPaused() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Paused;
}

void PlaybackLoop::abort()
{
    {
        // Under the mutex: a waiter between its test and its wait still sees the flag.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Aborted = true;
    }
    m_Wake.notify_all();
}

bool PlaybackLoop::passGate()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Wake.wait(lock, [this] { return !m_Paused || m_Aborted.load(); });
    const bool happened = m_PauseHappened;
    m_PauseHappened = false;
    return happened;
}

void PlaybackLoop::runDelay(quint64 start, int delay, quint64 skip)
{
    const qint64 wait = std::max(delay, 0);
    if (m_Once)
        skip = std::max<quint64>(skip, 1);
    quint64 n = start;
    while (!isAborted()) {
        const size_t count = m_Hooks.count();
        if (count == 0)
            break;
        // The list may have become shorter since n was advanced.
        if (n >= count) {
            if (m_Once)
                break;
            n = 0;
        }
        m_Hooks.show(n);
        if (wait > 0)
            m_Hooks.sleep(wait);
        passGate();
        // With 10 steps and a skip of 4 from step 0, steps 0, 4 and 8 are shown; 12 is past the
        // end and wraps to 0.
        n += skip;
        if (n >= count) {
            if (m_Once)
                break;
            n = 0;
        }
    }
}

void PlaybackLoop::runDuration(quint64 start, double stepMs)
{
    // The plan counts from before the first step: the watch starts with the loop.
    double watchStart = m_Hooks.now();
    auto elapsed = [&] { return m_Hooks.now() - watchStart; };
    auto resetWatch = [&] { watchStart = m_Hooks.now(); };

    quint64 n = start;
    quint64 first = n;
    quint64 k = 1;
    double sleep = stepMs;
    while (!isAborted()) {
        const size_t count = m_Hooks.count();
        if (count == 0)
            break;
        if (n >= count) {
            if (m_Once)
                break;
            n = 0;
            first = 0;
        }
        m_Hooks.show(n);
        if (sleep > 0)
            m_Hooks.sleep(qint64(sleep));
        const bool paused = passGate();
        const double planned = double(k) * stepMs;
        ++k;
        if (paused) {
            // The plan starts again at the step shown, not ahead by the paused time.
            k = 1;
            first = n;
            resetWatch();
        } else {
            const double taken = elapsed();
            // With 40 ms steps from step 0, a first round taking 100 ms is 60 late: n becomes 2
            // and the next wait 40 - 30 = 10 ms.
            if (taken > planned + 1.0) {
                n = quint64(taken / stepMs) + first;
                sleep = std::max(stepMs - (taken - planned) * 0.5, 0.0);
            } else {
                ++n;
                if (taken < planned - 1.0)
                    sleep += 1.0;
            }
        }
        if (n >= count) {
            if (m_Once)
                break;
            // Each pass gets a plan of its own, so lateness is not carried over.
            k = 1;
            resetWatch();
            n = 0;
            first = 0;
        }
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
