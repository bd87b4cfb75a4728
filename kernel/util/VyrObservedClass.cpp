#include "kernel/util/VyrObservedClass.h"
#include "kernel/util/VyrObserver.h"

#include <QtGlobal>

#include <algorithm>

namespace qel {
namespace util {

namespace {
/// Depth of observer notifications on this thread.
thread_local int t_NotificationDepth = 0;

/// Counts one notification of the object and of the thread while it runs.
class InformingScope
{
public:
    explicit InformingScope(int &objectCount) : m_ObjectCount(objectCount)
    {
        ++m_ObjectCount;
        ++t_NotificationDepth;
    }
    ~InformingScope()
    {
        --t_NotificationDepth;
        --m_ObjectCount;
    }
    InformingScope(const InformingScope &) = delete;
    InformingScope &operator=(const InformingScope &) = delete;

private:
    int &m_ObjectCount;
};
} // namespace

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
        std::lock_guard<std::recursive_mutex> lock(m_ObserverMutex);
        Q_ASSERT_X(m_Informing == 0, "VyrObservedClass",
                   "an observed object was destroyed inside its own notification");
        observers.swap(m_Observers);
    }
    for (VyrObserver *o : observers)
        o->removeObserved(this);
}

void VyrObservedClass::attachObserver(VyrObserver *observer)
{
    if (!observer)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ObserverMutex);
        if (std::find(m_Observers.begin(), m_Observers.end(), observer) != m_Observers.end())
            return;
        m_Observers.push_back(observer);
    }
    observer->addObserved(this);
}

void VyrObservedClass::detachObserver(VyrObserver *observer)
{
    bool found = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ObserverMutex);
        auto it = std::find(m_Observers.begin(), m_Observers.end(), observer);
        if (it != m_Observers.end()) {
            m_Observers.erase(it);
            found = true;
        }
    }
    if (found)
        observer->removeObserved(this);
}

bool VyrObservedClass::hasObserver(VyrObserver *observer) const
{
    std::lock_guard<std::recursive_mutex> lock(m_ObserverMutex);
    return std::find(m_Observers.begin(), m_Observers.end(), observer) != m_Observers.end();
}

void VyrObservedClass::informObservers(void *data)
{
    std::lock_guard<std::recursive_mutex> lock(m_ObserverMutex);
    const InformingScope informing(m_Informing);
    // Iterate over a snapshot but skip observers detached meanwhile.
    const std::vector<VyrObserver *> snapshot = m_Observers;
    for (VyrObserver *o : snapshot) {
        if (std::find(m_Observers.begin(), m_Observers.end(), o) == m_Observers.end())
            continue;
        o->update(this, data);
    }
}

void VyrObservedClass::observerDestroyed(VyrObserver *observer)
{
    std::lock_guard<std::recursive_mutex> lock(m_ObserverMutex);
    m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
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
