#pragma once

#include "kernel/util/VyrMemoryManaged.h"

#include <mutex>
#include <vector>

namespace qel {
namespace util {

class VyrObserver;

/// An object others can watch. Observers are not owned; an observer that dies detaches
/// itself, and an observed object that dies detaches from its observers.
class VyrObservedClass : public VyrMemoryManaged<VyrObservedClass>
{
public:
    VyrObservedClass() = default;
    VyrObservedClass(const VyrObservedClass &other);
    ~VyrObservedClass() override;

    void attachObserver(VyrObserver *observer);
    void detachObserver(VyrObserver *observer);
    bool hasObserver(VyrObserver *observer) const;
    /// Calls every observer's update with this object and data, at once, on this thread.
    /// Observers may detach themselves (or others) from inside update.
    void informObservers(void *data = nullptr);

private:
    friend class VyrObserver;
    void observerDestroyed(VyrObserver *observer);

    mutable std::recursive_mutex m_ObserverMutex;
    std::vector<VyrObserver *> m_Observers;
};

} // namespace util
} // namespace qel
