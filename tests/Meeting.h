#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

/// Lets a number of threads meet before any goes on. The wait is bounded, so that a fault
/// that keeps a party away (a deadlock, two calls that should overlap and do not) fails
/// the test instead of hanging it: arriveAndWait says whether everybody came.
class Meeting
{
public:
    explicit Meeting(int parties) : m_Waiting(parties) {}
    bool arriveAndWait(std::chrono::seconds bound = std::chrono::seconds(60))
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (--m_Waiting == 0) {
            m_Met.notify_all();
            return true;
        }
        return m_Met.wait_for(lock, bound, [this] { return m_Waiting <= 0; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Met;
    int m_Waiting;
};

} // namespace testsupport
