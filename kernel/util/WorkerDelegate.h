#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/AbstractDelegate.h"

#include <functional>

class QThread;

namespace qel {
namespace util {

/// Hands delegates to the application thread (the thread of QCoreApplication::instance()).
///
/// Both forms take the delegate over and delete it after its run. Called on the
/// application thread itself, or when no application object exists, they run the
/// delegate at once: waiting for the own event loop would never end.
class KERNEL_EXPORT WorkerDelegate
{
public:
    /// Posts the delegate; the caller goes on at once.
    static void invoke(AbstractDelegate *delegate);
    /// Runs the delegate on the application thread and returns after it ran. An
    /// exception the delegate throws is thrown again here. The application thread must
    /// not be blocked waiting for the caller, or both wait for ever.
    static void invokeSync(AbstractDelegate *delegate);

    /// The same for a callable.
    static void invoke(std::function<void()> function);
    static void invokeSync(std::function<void()> function);

    static QThread *getApplicationThread();
    /// True on the application thread, and also when no application object exists.
    static bool isApplicationThread();

    /// Posts a call to the application thread, or runs it at once on it (or without an
    /// application object). When the application goes away before the posted call ran,
    /// dropped runs instead (on whichever thread discards the call).
    static void post(std::function<void()> call, std::function<void()> dropped = {});
};

} // namespace util
} // namespace qel
