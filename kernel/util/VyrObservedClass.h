#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/VyrMemoryManaged.h"

#include <condition_variable>
#include <mutex>
#include <thread>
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
///   often as the application thread, and notifications of one object on two threads run
///   at the same time: an observer keeps its own state safe for that (an atomic, its own
///   lock, or a hand-over). An observer that touches widgets hands that work to the
///   application thread without waiting for it (WorkerDelegate::invoke or post).
/// - Locks: no lock of the observed object is held while update runs, so an update may
///   change, inform, attach to or detach from any object, in any order, without building
///   a lock order against another thread doing the same the other way round. Whatever the
///   informing code holds stays held; the classes that inform say which (Scene: its data
///   lock during structure changes).
/// - Detaching: once detachObserver returns, or the observer's destructor has detached it,
///   the observer is not called by this object again, and no call of it that another
///   thread started is still running (detaching waits for such a call to end), so the
///   observer may be destroyed. The one exception: a thread that is itself inside a
///   notification of this object does not wait for the other threads' notifications of it
///   (two such threads would wait for each other); it only knows that its own thread makes
///   no further call.
/// - Allowed inside update: reading the observed object, detaching oneself or others,
///   attaching observers (informed from the next notification on), posting work.
/// - Not allowed inside update: destroying the observed object, and waiting for another
///   thread (WorkerDelegate::invokeSync, a waited Worker, Future::wait, joining): that
///   thread may be detaching this observer and wait for this very call to end.
/// Debug builds check both prohibitions: destroying an object inside its own notification
/// and a waiting hand-over to the application thread from inside any notification on
/// another thread assert (see isInsideNotification). An object destroyed on one thread
/// while another thread informs its observers waits for that notification to end.
class KERNEL_EXPORT VyrObservedClass : public VyrMemoryManaged<VyrObservedClass>
{
public:
    VyrObservedClass() = default;
    VyrObservedClass(const VyrObservedClass &other);
    ~VyrObservedClass() override;

    void attachObserver(VyrObserver *observer);
    /// Waits for calls of observer that other threads are making (see the contract above).
    void detachObserver(VyrObserver *observer);
    bool hasObserver(VyrObserver *observer) const;
    /// Calls every observer's update with this object and data, at once, on this thread,
    /// holding no lock of this object during the calls. Observers may detach themselves
    /// (or others) from inside update; one detached before its turn is skipped.
    void informObservers(void *data = nullptr);

    /// Whether the calling thread is inside some observer's update right now. The paths
    /// that wait for the application thread assert it is not, off that thread.
    static bool isInsideNotification();

private:
    friend class VyrObserver;
    /// Marks one notification, and one update call, as running while they run (cpp).
    class NotificationScope;
    class CallScope;
    void observerDestroyed(VyrObserver *observer);
    /// Removes observer from the list and waits until no other thread calls it, unless this
    /// thread informs this object itself. Needs m_ObserverMutex held by lock.
    bool removeAndWait(std::unique_lock<std::mutex> &lock, VyrObserver *observer);
    bool informsOnThisThread() const;

    struct Call
    {
        VyrObserver *observer;
        std::thread::id thread;
    };

    /// Guards the three lists below; never held while an observer runs.
    mutable std::mutex m_ObserverMutex;
    /// Signalled whenever a call or a notification ends.
    std::condition_variable m_CallEnded;
    std::vector<VyrObserver *> m_Observers;
    /// The update calls running now, with the thread making each.
    std::vector<Call> m_Calls;
    /// One entry per notification running now: the thread informing.
    std::vector<std::thread::id> m_Informing;
};

} // namespace util
} // namespace qel
