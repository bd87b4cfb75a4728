#pragma once

#include "kernel/main/events/EventManager.h"

#include <memory>
#include <mutex>

namespace qel {
namespace scene {

/// The link between an element and the scene events it hears from every thread (an element
/// added or removed anywhere): such a call may come on one thread while the element is
/// destroyed on another, and unregistering does not wait for calls in flight. The listeners
/// made here run under the link's lock and only while the link is whole; the element's
/// destructor cuts it first, which waits for a call in flight. Readers of what the listeners
/// change take lock() too. Re-entrant on one thread (a listener may let an element go whose
/// end is told again).
template <typename Owner>
class ListenerLink
{
public:
    explicit ListenerLink(Owner *owner) : d(std::make_shared<State>()) { d->owner = owner; }

    /// A listener that calls the member on the owner while the link is whole.
    qel::main::EventFunction call(void (Owner::*member)(qel::main::Event *)) const
    {
        const std::shared_ptr<State> state = d;
        return [state, member](qel::main::Event *event) {
            const std::lock_guard<std::recursive_mutex> lock(state->mutex);
            if (state->owner)
                (state->owner->*member)(event);
        };
    }

    /// No listener calls the owner any more once this returns. The owner's destructor.
    void cut()
    {
        const std::lock_guard<std::recursive_mutex> lock(d->mutex);
        d->owner = nullptr;
    }

    std::recursive_mutex &lock() const { return d->mutex; }

private:
    struct State
    {
        std::recursive_mutex mutex;
        Owner *owner = nullptr;
    };
    std::shared_ptr<State> d;
};

} // namespace scene
} // namespace qel
