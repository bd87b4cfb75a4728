#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace qel {
namespace collision {

/// Hand-off queue between one producer and several workers: push wakes one waiting
/// worker; pop waits while the queue is empty and not finished, then takes the oldest
/// item, or reports false once the queue is finished and empty; tryPop never waits;
/// finish wakes all.
template <class T>
class WorkerQueue
{
public:
    void push(const T &item)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Items.push_back(item);
        }
        m_Changed.notify_one();
    }

    bool pop(T &item)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return !m_Items.empty() || m_Finished; });
        if (m_Items.empty())
            return false;
        item = m_Items.front();
        m_Items.pop_front();
        return true;
    }

    /// Takes the oldest item without waiting; false when none waits now (finished or not).
    bool tryPop(T &item)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Items.empty())
            return false;
        item = m_Items.front();
        m_Items.pop_front();
        return true;
    }

    /// The number of items waiting now.
    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Items.size();
    }

    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Finished = true;
        }
        m_Changed.notify_all();
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<T> m_Items;
    bool m_Finished = false;
};

} // namespace collision
} // namespace qel
