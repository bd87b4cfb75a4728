#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/AbstractDelegate.h"

#include <functional>
#include <thread>
#include <vector>

class QThread;

namespace qel {
namespace util {

/// Hands delegates to the application thread (the thread of QCoreApplication::instance()).
///
/// Contract module code relies on:
/// - `invoke` always posts: the delegate runs later, from the application thread's event
///   loop, also when `invoke` is called on the application thread itself. A module may
///   therefore hand an object's own deletion (or any work that must not run inside the
///   current call) to `invoke` from anywhere. The caller keeps the delegate's object
///   alive until it ran.
/// - `invokeSync` runs the delegate and returns after it ran. On the application thread
///   it runs inline (waiting for the own event loop would never end): that is what lets
///   a panel that re-runs itself on the application thread, or an image grab, call it
///   from anywhere without deadlocking.
/// - Both take the delegate over and delete it after its run.
/// - A waiting invokeSync call is run by the application thread's event loop or, sooner,
///   by a wait of the application thread for the calling thread (runSyncCallsOf), so that
///   such a wait cannot hold up the call it waits for.
/// - Without an application object there is no event loop: both run at once.
class KERNEL_EXPORT WorkerDelegate
{
public:
    /// Posts the delegate; the caller goes on at once, the delegate runs later.
    static void invoke(AbstractDelegate *delegate);
    /// Runs the delegate on the application thread and returns after it ran. An
    /// exception the delegate throws is thrown again here. The application thread must
    /// not be blocked waiting for the caller, or both wait for ever.
    static void invokeSync(AbstractDelegate *delegate);

    /// The same for a callable.
    static void invoke(std::function<void()> function);
    static void invokeSync(std::function<void()> function);

    /// For a wait of the application thread that must not block the threads it waits for:
    /// runs, on the application thread, the invokeSync calls those threads are waiting in
    /// now (each call runs once, here or from the event loop). True when one ran.
    static bool runSyncCallsOf(const std::vector<std::thread::id> &callers);

    static QThread *getApplicationThread();
    /// True on the application thread, and also when no application object exists.
    static bool isApplicationThread();

    /// Posts a call to the application thread, or runs it at once on it (or without an
    /// application object): the framework's own hand-over where running inline on the
    /// application thread is wanted; module code uses invoke or invokeSync. When the application goes away before the posted call ran,
    /// dropped runs instead (on whichever thread discards the call).
    static void post(std::function<void()> call, std::function<void()> dropped = {});
};

} // namespace util
} // namespace qel
