#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/VyrMemoryManaged.h"

#include <mutex>
#include <vector>

namespace qel {
namespace util {

class VyrObserver;

/// An object others can watch. Observers are not owned; an observer that dies detaches
/// itself, and an observed object that dies detaches from its observers.
///
/// Observer contract (what every VyrObserver::update may rely on and must keep):
/// - Thread: update runs at once, synchronously, on the thread that calls informObservers.
///   For the scene and its elements, and for command futures, that is a command thread as
///   often as the application thread. An observer that touches widgets hands that work to
///   the application thread without waiting for it (WorkerDelegate::invoke or post).
/// - Locks: the object's observer mutex (recursive) is held for the whole notification, so
///   attachObserver and detachObserver from other threads wait until it ends. Whatever the
///   informing code holds stays held too; the classes that inform say which (Scene:
///   its data lock during structure changes).
/// - Allowed inside update: reading the observed object, detaching oneself or others,
///   attaching observers (informed from the next notification on), posting work.
/// - Not allowed inside update: destroying the observed object, and waiting for another
///   thread (WorkerDelegate::invokeSync, a waited Worker, Future::wait, joining): that
///   thread may need one of the held locks, and both would wait for ever.
/// Debug builds check both prohibitions: destroying an object inside its own notification
/// and a waiting hand-over to the application thread from inside any notification on
/// another thread assert (see isInsideNotification).
class KERNEL_EXPORT VyrObservedClass : public VyrMemoryManaged<VyrObservedClass>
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

    /// Whether the calling thread is inside some observer's update right now. The paths
    /// that wait for the application thread assert it is not, off that thread.
    static bool isInsideNotification();

private:
    friend class VyrObserver;
    void observerDestroyed(VyrObserver *observer);

    mutable std::recursive_mutex m_ObserverMutex;
    std::vector<VyrObserver *> m_Observers;
    /// Notifications of this object running now (guarded by m_ObserverMutex).
    int m_Informing = 0;
};

} // namespace util
} // namespace qel
