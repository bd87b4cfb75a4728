#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace qel {
namespace util {

/// Lets one holder at a time work on a key (a model, an element) while holders of other
/// keys go on side by side. Keys are addresses the holder keeps alive while it holds them.
/// Any thread; the gate's own mutex is held only to look at or change the set of keys.
class KeyedGate
{
public:
    /// Takes the key if nobody holds it; never waits.
    bool tryEnter(const void *key)
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Held.insert(key).second;
    }

    /// Waits until the key is free and takes it. With an abort flag, gives up (false) once
    /// it is set; the flag is looked at a few times a second.
    bool enter(const void *key, const std::atomic<bool> *abort = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (m_Held.count(key) != 0) {
            if (abort && abort->load())
                return false;
            if (abort)
                m_Left.wait_for(lock, std::chrono::milliseconds(50));
            else
                m_Left.wait(lock);
        }
        m_Held.insert(key);
        return true;
    }

    /// Gives a key taken by tryEnter or enter back.
    void leave(const void *key)
    {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_Held.erase(key);
        }
        m_Left.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Left;
    std::set<const void *> m_Held;
};

} // namespace util
} // namespace qel
