#include "dunmire/gui/events/EventGuard.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/WorkerDelegate.h"

#include <QObject>
#include <QPointer>

#include <mutex>

namespace qel {
namespace gui {
namespace indentation {

struct EventGuard::State
{
    /// Held while a callback runs and while the guard closes; recursive, since a callback
    /// may fire events that come back to the same guard.
    std::recursive_mutex mutex;
    bool open = true;
    /// Read on the application thread only.
    QPointer<QObject> owner;
};

EventGuard::EventGuard(QObject *owner) : m_State(std::make_shared<State>())
{
    m_State->owner = owner;
}

EventGuard::~EventGuard()
{
    close();
}

void EventGuard::listen(qel::events::EventId id, std::function<void(const qel::main::Event *)> callback)
{
    const std::shared_ptr<State> state = m_State;
    qel::main::EventManager::getInstance()->registerEventFunction(
        id,
        qel::main::EventFunction([state, callback](qel::main::Event *event) {
            std::lock_guard<std::recursive_mutex> hold(state->mutex);
            if (state->open)
                callback(event);
        }),
        state.get());
}

void EventGuard::post(std::function<void()> call) const
{
    const std::shared_ptr<State> state = m_State;
    if (qel::util::WorkerDelegate::isApplicationThread()) {
        if (state->owner)
            call();
        return;
    }
    qel::util::WorkerDelegate::invoke([state, call] {
        if (state->owner)
            call();
    });
}

void EventGuard::close()
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_State->mutex);
        if (!m_State->open)
            return;
        m_State->open = false;
    }
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(m_State.get());
}

} // namespace indentation
} // namespace gui
} // namespace qel
