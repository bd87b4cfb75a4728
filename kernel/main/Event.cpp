/*
 * Counts the holds on one event under a mutex and lets wait() block until the count is back at 0.
 * enableWait must come before wait, which otherwise returns at once whatever the count.
 */
#include "kernel/main/Event.h"
#include "kernel/util/Logger.h"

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
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Holds == 0) {
            qel::log::Logger::log(0, __FILE__, __LINE__, __func__, "Event",
                                  "Event %u released without a hold", static_cast<unsigned>(m_Id));
            return;
        }
        --m_Holds;
    }
    m_Released.notify_all();
}

void Event::wait() const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_WaitEnabled)
        return;
    // The count is tested before sleeping and after each wake-up: with two holds, the first
    // release leaves 1 and the waiter sleeps on.
    m_Released.wait(lock, [this] { return m_Holds == 0; });
}

int Event::getHoldCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Holds;
}

} // namespace main
} // namespace qel
