#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/events/Event.h"

#include <functional>
#include <memory>
#include <type_traits>

namespace qel {
namespace main {

/// A listener's callback. Callables taking a `const Event *` fit as well.
using EventFunction = std::function<void(Event *)>;

/// Dispatches events to registered callbacks.
///
/// A registration is (id, callback, owner, sender filter); a null filter matches every
/// sender. fireEvent runs the matching callbacks on the caller's thread, in registration
/// order, before it returns. Callbacks may register and unregister (themselves included)
/// while an event is being delivered: a callback unregistered during delivery is not
/// called afterwards, one registered during delivery is called from the next firing on.
/// No lock is held while a callback runs, so callbacks may fire events themselves and
/// may block until another thread releases their event.
///
/// Unregistering stops every later call. unregisterAllEventFunctionsOf, which owners call
/// in their destructors, also waits for the owner's calls already running on other
/// threads, so that no call runs into a freed owner; the application thread meanwhile
/// runs the invokeSync hand-overs those calls wait for. An owner's callback must therefore
/// not wait for a lock its destroying thread may hold, nor for the application thread in
/// any other way than invokeSync. The other unregistrations do not wait: isCalledElsewhere
/// and awaitCallsElsewhere tell and wait for the calls elsewhere.
class KERNEL_EXPORT EventManager
{
public:
    static EventManager *getInstance();

    void registerEventFunction(events::EventId id, EventFunction function, const void *owner,
                               const void *sender = nullptr);
    /// Takes over a callable made with new.
    void registerEventFunction(events::EventId id, EventFunction *function, const void *owner,
                               const void *sender = nullptr);
    /// Convenience: a member function of the owner taking `Event *` or `const Event *`.
    template <class T, class Method,
              class = std::enable_if_t<std::is_member_function_pointer<Method>::value>>
    void registerEventFunction(events::EventId id, T *owner, Method method, const void *sender = nullptr)
    {
        registerEventFunction(id, EventFunction([owner, method](Event *e) { (owner->*method)(e); }),
                              static_cast<const void *>(owner), sender);
    }

    /// Removes the registrations of (id, owner, sender filter).
    void unregisterEventFunction(events::EventId id, const void *owner, const void *sender = nullptr);
    /// What unregisterAllEventFunctionsOf does about the owner's calls on other threads.
    enum class CallsElsewhere {
        Await, ///< waits for them to end (awaitCallsElsewhere): the owner may go afterwards
        Leave  ///< leaves them running, for a caller that waits its own way (deleteWhenUncalled)
    };
    /// Removes every registration of owner, then by default waits for owner's calls running
    /// on other threads. Called by an owner's callback on its own thread, it does not wait
    /// for that call.
    void unregisterAllEventFunctionsOf(const void *owner, CallsElsewhere calls = CallsElsewhere::Await);
    /// True while a callback of owner (registered now or removed since the call began)
    /// runs on a thread other than the calling one.
    bool isCalledElsewhere(const void *owner) const;
    /// Waits until no callback of owner runs on another thread. Unregister first, so that
    /// no call begins meanwhile; the owner's callbacks must not wait for the calling thread,
    /// except through invokeSync when it is the application thread (run while it waits).
    void awaitCallsElsewhere(const void *owner) const;
    /// Removes every registration whose sender filter is sender.
    void unregisterAllListenTo(const void *sender);
    bool isRegisteredFor(events::EventId id, const void *owner, const void *sender = nullptr) const;

    /// Suspends (true) or resumes (false) the delivery of id to owner's registrations
    /// when the event comes from sender (null: whatever the sender).
    void ignoreEvent(events::EventId id, const void *owner, bool ignore, const void *sender = nullptr);
    /// Suspends or resumes every event fired by sender, for every listener.
    void ignoreAllEventsFrom(const void *sender, bool ignore);

    /// True while fireEvent delivers an event on the calling thread.
    bool isEventRunning() const;
    /// True when the category of id is registered (EventHandler::registerEventTypes).
    bool isEventTypeRegistered(events::EventId id) const;

    void fireEvent(Event *event);
    void fireEvent(Event &event) { fireEvent(&event); }
    /// Builds an event on the stack (flag false) and fires it.
    void fireEvent(events::EventId id, void *data = nullptr, const void *sender = nullptr);

private:
    EventManager();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace main
} // namespace qel
