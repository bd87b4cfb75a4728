#include "kernel/main/events/Event.h"

namespace qel {
namespace main {

void Event::enableWait()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_WaitEnabled = true;
}

bool Event::isWaitEnabled() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_WaitEnabled;
}

void Event::hold() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Holds;
}

void Event::release() const
{
    // Notify while the mutex is held: the firer may destroy the event (it lives on its
    // stack) as soon as its wait returns, which it cannot do before we let go of the lock.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Holds > 0)
        --m_Holds;
    else
        ++m_EarlyReleases;
    m_Released.notify_all();
}

void Event::wait() const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Deliveries > 0) {
        // A listener waits for its own work; its release may already have come.
        if (m_EarlyReleases > 0) {
            --m_EarlyReleases;
            return;
        }
        ++m_Holds;
    } else if (!m_WaitEnabled) {
        return;
    }
    m_Released.wait(lock, [this] { return m_Holds == 0; });
}

int Event::getHoldCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Holds;
}

bool Event::isBeingDelivered() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Deliveries > 0;
}

void Event::beginDelivery() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Deliveries;
}

void Event::endDelivery() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    --m_Deliveries;
}

} // namespace main
} // namespace qel
