#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/events/EventHandler.h"

#include <condition_variable>
#include <mutex>

namespace qel {
namespace main {

class EventManager;

/// One firing of an event: id, data, sender and a flag. It lives on the firer's stack
/// for the duration of EventManager::fireEvent (and the firer's wait).
///
/// Waiting: a firer that must not go on before its listeners have finished calls
/// enableWait, fires, then wait(). A listener that finishes its part later uses one of
/// two forms, never both for one firing:
/// - it calls wait() inside its handler and whoever finishes the work calls release()
///   once; the handler (and with it the delivery) goes on after that release. A release
///   that comes before the handler's wait is kept, so the wait then returns at once;
/// - it calls hold() before its handler returns and release() once its work is done,
///   from any thread.
/// The firer's wait() returns once every hold (and every waiting listener) is released.
/// A listener's wait blocks whether or not the firer enabled waiting: its work may
/// release the event later, so the event must stay alive until then.
class KERNEL_EXPORT Event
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
    /// Frees one hold (or wakes a waiting listener); a release for which nobody holds or
    /// waits is kept for the next listener that waits.
    void release() const;
    /// Inside a handler: blocks until this listener's work released the event. After the
    /// firing: blocks until no hold is outstanding; returns at once when waiting is not
    /// enabled.
    void wait() const;
    int getHoldCount() const;
    /// True while EventManager delivers this event to its handlers.
    bool isBeingDelivered() const;

private:
    friend class EventManager;
    void beginDelivery() const;
    void endDelivery() const;

    events::EventId m_Id;
    void *mp_Data;
    const void *mp_Sender;
    bool m_Flag;

    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Released;
    bool m_WaitEnabled = false;
    mutable int m_Holds = 0;
    mutable int m_EarlyReleases = 0;
    mutable int m_Deliveries = 0;
};

} // namespace main
} // namespace qel
