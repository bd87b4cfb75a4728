#pragma once

#include "kernel/main/EventHandler.h"

#include <condition_variable>
#include <mutex>

namespace qel {
namespace main {

/// One firing of an event: id, data, sender and a flag. It lives on the firer's stack
/// for the duration of EventManager::fireEvent (and the firer's wait).
///
/// Waiting counts holds: after enableWait, a listener that goes on working after its
/// handler returns (or hands work to another thread) calls hold() before it returns and
/// release() when it is done; wait() returns once no hold is outstanding. A listener may
/// itself wait inside its handler until its own work released. release() before wait()
/// is fine: the count is already back at 0.
class Event
{
public:
    Event(events::EventId id, void *data = nullptr, const void *sender = nullptr, bool flag = false)
        : m_Id(id), mp_Data(data), mp_Sender(sender), m_Flag(flag)
    {
    }
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    events::EventId getId() const { return m_Id; }
    void *getData() const { return mp_Data; }
    /// The second pointer: normally the sender.
    const void *getSender() const { return mp_Sender; }
    bool getFlag() const { return m_Flag; }

    void enableWait();
    bool isWaitEnabled() const;
    /// A listener announces work that will release the event later.
    void hold() const;
    /// Frees one hold; releasing more than was held is logged and ignored.
    void release() const;
    /// Blocks until no hold is outstanding; returns at once when waiting is not enabled.
    void wait() const;
    int getHoldCount() const;

private:
    events::EventId m_Id;
    void *mp_Data;
    const void *mp_Sender;
    bool m_Flag;

    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Released;
    bool m_WaitEnabled = false;
    mutable int m_Holds = 0;
};

} // namespace main
} // namespace qel
