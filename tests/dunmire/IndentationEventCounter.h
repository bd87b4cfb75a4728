#pragma once

// Counting the events of one id in the indentation tests.

#include "kernel/main/events/EventManager.h"

#include <atomic>
#include <functional>

namespace indentationevents {

/// Counts the events of one id while it lives and runs an optional reaction (on the
/// thread that fires the event).
struct EventCounter
{
    explicit EventCounter(qel::events::EventId id, std::function<void(qel::main::Event *)> reaction = nullptr)
    {
        qel::main::EventManager::getInstance()->registerEventFunction(
            id, qel::main::EventFunction([this, reaction](qel::main::Event *e) {
                ++count;
                if (reaction)
                    reaction(e);
            }),
            this);
    }
    ~EventCounter() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    EventCounter(const EventCounter &) = delete;
    EventCounter &operator=(const EventCounter &) = delete;
    std::atomic<int> count{0};
};

} // namespace indentationevents
