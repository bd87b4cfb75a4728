#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/VyrObserver.h"

#include <QtGlobal>

#include <algorithm>

namespace qel {
namespace util {

namespace {
/// Depth of observer notifications on this thread.
thread_local int t_NotificationDepth = 0;

template <class List, class Value>
bool contains(const List &list, const Value &value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

/// One notification of the object by this thread, counted while it runs. Its end wakes a
/// destructor waiting on another thread.
class VyrObservedClass::NotificationScope
{
public:
    explicit NotificationScope(VyrObservedClass &observed) : m_Observed(observed)
    {
        std::lock_guard<std::mutex> lock(m_Observed.m_ObserverMutex);
        m_Observed.m_Informing.push_back(std::this_thread::get_id());
        ++t_NotificationDepth;
    }
    ~NotificationScope()
    {
        --t_NotificationDepth;
        std::lock_guard<std::mutex> lock(m_Observed.m_ObserverMutex);
        auto &informing = m_Observed.m_Informing;
        informing.erase(std::find(informing.begin(), informing.end(), std::this_thread::get_id()));
        // Notified with the mutex held: a destructor woken by this cannot free the object
        // before this thread lets go of it.
        m_Observed.m_CallEnded.notify_all();
    }
    NotificationScope(const NotificationScope &) = delete;
    NotificationScope &operator=(const NotificationScope &) = delete;

private:
    VyrObservedClass &m_Observed;
};

/// One update call, listed while it runs (the caller has listed it, under the mutex, when
/// it found the observer still attached). Its end wakes a detach waiting on another thread.
class VyrObservedClass::CallScope
{
public:
    CallScope(VyrObservedClass &observed, VyrObserver *observer) : m_Observed(observed), mp_Observer(observer) {}
    ~CallScope()
    {
        std::lock_guard<std::mutex> lock(m_Observed.m_ObserverMutex);
        auto &calls = m_Observed.m_Calls;
        const std::thread::id self = std::this_thread::get_id();
        calls.erase(std::find_if(calls.begin(), calls.end(), [this, self](const Call &c) {
            return c.observer == mp_Observer && c.thread == self;
        }));
        m_Observed.m_CallEnded.notify_all();
    }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

private:
    VyrObservedClass &m_Observed;
    VyrObserver *mp_Observer;
};

bool VyrObservedClass::isInsideNotification()
{
    return t_NotificationDepth > 0;
}

VyrObservedClass::VyrObservedClass(const VyrObservedClass &other)
    : VyrMemoryManaged<VyrObservedClass>(other)
{
}

VyrObservedClass::~VyrObservedClass()
{
    std::vector<VyrObserver *> observers;
    {
        std::unique_lock<std::mutex> lock(m_ObserverMutex);
        Q_ASSERT_X(!informsOnThisThread(), "VyrObservedClass",
                   "an observed object was destroyed inside its own notification");
        m_CallEnded.wait(lock, [this] { return m_Informing.empty() || informsOnThisThread(); });
        observers.swap(m_Observers);
    }
    for (VyrObserver *o : observers)
        o->removeObserved(this);
}

bool VyrObservedClass::informsOnThisThread() const
{
    return contains(m_Informing, std::this_thread::get_id());
}

bool VyrObservedClass::removeAndWait(std::unique_lock<std::mutex> &lock, VyrObserver *observer)
{
    auto it = std::find(m_Observers.begin(), m_Observers.end(), observer);
    const bool found = it != m_Observers.end();
    if (found)
        m_Observers.erase(it);
    // Waited for even when another thread removed it: that thread's call may still run.
    const std::thread::id self = std::this_thread::get_id();
    m_CallEnded.wait(lock, [this, observer, self] {
        if (informsOnThisThread())
            return true;
        return std::none_of(m_Calls.begin(), m_Calls.end(),
                            [observer, self](const Call &c) { return c.observer == observer && c.thread != self; });
    });
    return found;
}

void VyrObservedClass::attachObserver(VyrObserver *observer)
{
    if (!observer)
        return;
    {
        std::lock_guard<std::mutex> lock(m_ObserverMutex);
        if (contains(m_Observers, observer))
            return;
        m_Observers.push_back(observer);
    }
    observer->addObserved(this);
}

void VyrObservedClass::detachObserver(VyrObserver *observer)
{
    bool found = false;
    {
        std::unique_lock<std::mutex> lock(m_ObserverMutex);
        found = removeAndWait(lock, observer);
    }
    if (found)
        observer->removeObserved(this);
}

bool VyrObservedClass::hasObserver(VyrObserver *observer) const
{
    std::lock_guard<std::mutex> lock(m_ObserverMutex);
    return contains(m_Observers, observer);
}

void VyrObservedClass::informObservers(void *data)
{
    const NotificationScope informing(*this);
    std::vector<VyrObserver *> snapshot;
    {
        std::lock_guard<std::mutex> lock(m_ObserverMutex);
        snapshot = m_Observers;
    }
    const std::thread::id self = std::this_thread::get_id();
    for (VyrObserver *o : snapshot) {
        {
            // Listed under the same lock that finds it attached: a detach either comes
            // first and the observer is skipped, or it sees the call and waits for it.
            std::lock_guard<std::mutex> lock(m_ObserverMutex);
            if (!contains(m_Observers, o))
                continue;
            m_Calls.push_back(Call{o, self});
        }
        const CallScope call(*this, o);
        o->update(this, data);
    }
}

void VyrObservedClass::observerDestroyed(VyrObserver *observer)
{
    std::unique_lock<std::mutex> lock(m_ObserverMutex);
    removeAndWait(lock, observer);
}

VyrObserver::~VyrObserver()
{
    std::vector<VyrObservedClass *> observed;
    {
        std::lock_guard<std::mutex> lock(m_ObservedMutex);
        observed.swap(m_Observed);
    }
    for (VyrObservedClass *o : observed)
        o->observerDestroyed(this);
}

void VyrObserver::addObserved(VyrObservedClass *observed)
{
    std::lock_guard<std::mutex> lock(m_ObservedMutex);
    m_Observed.push_back(observed);
}

void VyrObserver::removeObserved(VyrObservedClass *observed)
{
    std::lock_guard<std::mutex> lock(m_ObservedMutex);
    m_Observed.erase(std::remove(m_Observed.begin(), m_Observed.end(), observed), m_Observed.end());
}

} // namespace util
} // namespace qel
