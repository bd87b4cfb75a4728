#include "kernel/main/events/EventManager.h"

#include "kernel/util/WorkerDelegate.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace qel {
namespace main {

namespace {

struct Registration
{
    Registration(events::EventId id_, EventFunction fn, const void *owner_, const void *sender_)
        : id(id_), function(std::move(fn)), owner(owner_), sender(sender_)
    {
    }

    const events::EventId id;
    // Kept by the delivery's snapshot too, so a callback that unregisters itself is not
    // destroyed while it runs.
    const EventFunction function;
    const void *const owner;
    const void *const sender;
    std::atomic<bool> active{true};
};

using RegistrationPtr = std::shared_ptr<Registration>;

// Depth of nested deliveries on this thread.
thread_local int t_DeliveryDepth = 0;

// How often the application thread, waiting for a callback elsewhere, looks whether that
// callback waits for it in turn.
const int SyncCallLookMs = 2;

} // namespace

struct EventManager::Private
{
    mutable std::mutex mutex;
    std::unordered_map<events::EventId, std::vector<RegistrationPtr>> registrations;
    // (id, owner, sender or null for any sender)
    std::set<std::tuple<events::EventId, const void *, const void *>> ignoredForOwner;
    std::set<const void *> ignoredSenders;
    // The callbacks running now: owner and thread, one entry per call.
    std::multimap<const void *, std::thread::id> running;
    // Notified when a callback returns.
    mutable std::condition_variable callEnded;

    // Caller holds the mutex.
    bool calledElsewhere(const void *owner) const
    {
        const std::thread::id self = std::this_thread::get_id();
        const auto calls = running.equal_range(owner);
        return std::any_of(calls.first, calls.second, [self](const auto &call) { return call.second != self; });
    }

    // Caller holds the mutex. The other threads running a callback of owner now.
    std::vector<std::thread::id> threadsCalling(const void *owner) const
    {
        const std::thread::id self = std::this_thread::get_id();
        std::vector<std::thread::id> threads;
        const auto calls = running.equal_range(owner);
        for (auto call = calls.first; call != calls.second; ++call)
            if (call->second != self)
                threads.push_back(call->second);
        return threads;
    }

    // Caller holds the mutex.
    bool isIgnored(const Registration &r, const void *sender) const
    {
        if (ignoredForOwner.empty())
            return false;
        return ignoredForOwner.count(std::make_tuple(r.id, r.owner, nullptr)) > 0
               || (sender && ignoredForOwner.count(std::make_tuple(r.id, r.owner, sender)) > 0);
    }

    // Caller holds the mutex. Removes the registrations the predicate picks.
    template <class Predicate>
    void removeIf(std::vector<RegistrationPtr> &list, Predicate pick)
    {
        auto firstRemoved = std::stable_partition(list.begin(), list.end(),
                                                  [&](const RegistrationPtr &r) { return !pick(*r); });
        for (auto it = firstRemoved; it != list.end(); ++it)
            (*it)->active.store(false);
        list.erase(firstRemoved, list.end());
    }

    template <class Predicate>
    void removeEverywhere(Predicate pick)
    {
        for (auto it = registrations.begin(); it != registrations.end();) {
            removeIf(it->second, pick);
            if (it->second.empty())
                it = registrations.erase(it);
            else
                ++it;
        }
    }
};

EventManager::EventManager() : d(new Private) {}

EventManager *EventManager::getInstance()
{
    // Never destroyed: listeners unregister in their destructors, some of them during
    // static destruction.
    static EventManager *instance = new EventManager;
    return instance;
}

void EventManager::registerEventFunction(events::EventId id, EventFunction function, const void *owner,
                                         const void *sender)
{
    if (!function)
        return;
    auto registration = std::make_shared<Registration>(id, std::move(function), owner, sender);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->registrations[id].push_back(std::move(registration));
}

void EventManager::registerEventFunction(events::EventId id, EventFunction *function, const void *owner,
                                         const void *sender)
{
    std::unique_ptr<EventFunction> taken(function);
    if (taken)
        registerEventFunction(id, std::move(*taken), owner, sender);
}

void EventManager::unregisterEventFunction(events::EventId id, const void *owner, const void *sender)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->registrations.find(id);
    if (it == d->registrations.end())
        return;
    d->removeIf(it->second, [&](const Registration &r) { return r.owner == owner && r.sender == sender; });
    if (it->second.empty())
        d->registrations.erase(it);
}

void EventManager::unregisterAllEventFunctionsOf(const void *owner, CallsElsewhere calls)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->removeEverywhere([&](const Registration &r) { return r.owner == owner; });
    // A later listener at the same address must not inherit the ignore rules.
    for (auto it = d->ignoredForOwner.begin(); it != d->ignoredForOwner.end();) {
        if (std::get<1>(*it) == owner)
            it = d->ignoredForOwner.erase(it);
        else
            ++it;
    }
    lock.unlock();
    // Owners unregister in their destructors: a call another thread began before the
    // removal must end before the owner's memory goes.
    if (calls == CallsElsewhere::Await)
        awaitCallsElsewhere(owner);
}

bool EventManager::isCalledElsewhere(const void *owner) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->calledElsewhere(owner);
}

void EventManager::awaitCallsElsewhere(const void *owner) const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    if (!qel::util::WorkerDelegate::isApplicationThread()) {
        d->callEnded.wait(lock, [this, owner] { return !d->calledElsewhere(owner); });
        return;
    }
    // A callback on another thread may wait for the application thread (invokeSync): that
    // hand-over is run here, or both would wait for ever. The look for a new one is
    // repeated while the callback runs; its end wakes the wait at once.
    while (d->calledElsewhere(owner)) {
        const std::vector<std::thread::id> callers = d->threadsCalling(owner);
        lock.unlock();
        const bool served = qel::util::WorkerDelegate::runSyncCallsOf(callers);
        lock.lock();
        if (!served)
            d->callEnded.wait_for(lock, std::chrono::milliseconds(SyncCallLookMs));
    }
}

void EventManager::unregisterAllListenTo(const void *sender)
{
    if (!sender)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->removeEverywhere([&](const Registration &r) { return r.sender == sender; });
}

bool EventManager::isRegisteredFor(events::EventId id, const void *owner, const void *sender) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    auto it = d->registrations.find(id);
    if (it == d->registrations.end())
        return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const RegistrationPtr &r) {
        return r->owner == owner && r->sender == sender;
    });
}

void EventManager::ignoreEvent(events::EventId id, const void *owner, bool ignore, const void *sender)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto rule = std::make_tuple(id, owner, sender);
    if (ignore)
        d->ignoredForOwner.insert(rule);
    else
        d->ignoredForOwner.erase(rule);
}

void EventManager::ignoreAllEventsFrom(const void *sender, bool ignore)
{
    if (!sender)
        return;
    std::lock_guard<std::mutex> lock(d->mutex);
    if (ignore)
        d->ignoredSenders.insert(sender);
    else
        d->ignoredSenders.erase(sender);
}

bool EventManager::isEventRunning() const
{
    return t_DeliveryDepth > 0;
}

bool EventManager::isEventTypeRegistered(events::EventId id) const
{
    auto *handler = events::EventHandler::getInstance();
    const QString category = handler->getCategory(id);
    return !category.isEmpty() && handler->isCategoryRegistered(category);
}

void EventManager::fireEvent(Event *event)
{
    if (!event)
        return;
    const events::EventId id = event->getId();
    const void *sender = event->getSender();

    std::vector<RegistrationPtr> snapshot;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (sender && d->ignoredSenders.count(sender))
            return;
        auto it = d->registrations.find(id);
        if (it == d->registrations.end())
            return;
        snapshot.reserve(it->second.size());
        for (const RegistrationPtr &r : it->second)
            if (!r->sender || r->sender == sender)
                snapshot.push_back(r);
    }
    if (snapshot.empty())
        return;

    struct Delivery
    {
        explicit Delivery(Event *e) : event(e)
        {
            ++t_DeliveryDepth;
            event->beginDelivery();
        }
        ~Delivery()
        {
            event->endDelivery();
            --t_DeliveryDepth;
        }
        Event *event;
    } delivery(event);

    for (const RegistrationPtr &r : snapshot) {
        std::multimap<const void *, std::thread::id>::iterator call;
        {
            // Rules and registrations may change while earlier callbacks run. The call is
            // marked running in the same step as its check: once an owner is unregistered,
            // every call that may still reach it is marked.
            std::lock_guard<std::mutex> lock(d->mutex);
            if (!r->active.load() || d->isIgnored(*r, sender)
                || (sender && d->ignoredSenders.count(sender)))
                continue;
            call = d->running.emplace(r->owner, std::this_thread::get_id());
        }
        struct CallEnd
        {
            Private *d;
            std::multimap<const void *, std::thread::id>::iterator call;
            ~CallEnd()
            {
                {
                    std::lock_guard<std::mutex> lock(d->mutex);
                    d->running.erase(call);
                }
                d->callEnded.notify_all();
            }
        } end{d.get(), call};
        r->function(event);
    }
}

void EventManager::fireEvent(events::EventId id, void *data, const void *sender)
{
    Event event(id, data, sender, false);
    fireEvent(&event);
}

} // namespace main
} // namespace qel
