/*
 * Keeps a run's state word under a mutex and passes each change on in two ways: waiters wake
 * through the condition variable, observers are called directly.
 */
#include "kernel/main/commands/Future.h"

#include <chrono>

namespace qel {
namespace main {

Future::~Future() = default;

uint32_t Future::getState() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_State;
}

void Future::setState(uint32_t state)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_State = state;
    }
    m_Changed.notify_all();
    // Observers get their own copy: the word may change again while they look at it.
    uint32_t word = state;
    // The mutex is free by now, so an observer may call getState() without deadlock.
    informObservers(&word);
}

void Future::setWait(bool wait, uint32_t stateMask)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_WaitArmed = wait;
    m_WaitMask = wait ? stateMask : 0;
}

bool Future::isWaitArmed() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_WaitArmed;
}

bool Future::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Checked before sleeping, so a run already ended returns at once. With mask 0x10, state 0x12
    // also ends the wait; mask 0 leaves only the end bits.
    auto reached = [this] { return isEndState(m_State) || (m_WaitMask != 0 && (m_State & m_WaitMask) != 0); };
    if (timeoutMs < 0) {
        m_Changed.wait(lock, reached);
        return true;
    }
    return m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), reached);
}

QString Future::getFailureReason() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_FailureReason;
}

void Future::setFailureReason(const QString &reason)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FailureReason = reason;
}

} // namespace main
} // namespace qel
