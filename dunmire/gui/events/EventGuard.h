#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/events/EventHandler.h"

#include <functional>
#include <memory>

class QObject;

namespace qel {
namespace main {
class Event;
}
namespace gui {
namespace indentation {

/// The event registrations of a window whose events may come from command threads.
///
/// A callback runs in the firing thread, never once close() has begun (close waits for
/// one that runs), so a window that closes its guard first in its destructor is never
/// called while it goes. Work for the window's widgets is handed to the application thread
/// with post, which runs it only while the window lives. Made and closed on the
/// application thread.
class DUNMIRE_EXPORT EventGuard
{
public:
    explicit EventGuard(QObject *owner);
    ~EventGuard();
    EventGuard(const EventGuard &) = delete;
    EventGuard &operator=(const EventGuard &) = delete;

    void listen(qel::events::EventId id, std::function<void(const qel::main::Event *)> callback);
    /// Runs the call on the application thread while the owner lives: at once when called
    /// there, else later (the caller does not wait).
    void post(std::function<void()> call) const;
    /// Ends every registration; waits for a callback that runs in another thread.
    void close();

private:
    struct State;
    std::shared_ptr<State> m_State;
};

} // namespace indentation
} // namespace gui
} // namespace qel
