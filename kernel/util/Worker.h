#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/VyrMemoryManaged.h"

#include <memory>

namespace qel {
namespace util {

/// A unit of work that must run on the application thread (windows, GL contexts, tree
/// updates). Subclasses implement work(); runOnApplicationThread (or the Overseer's
/// transmitWorker, which forwards to it) runs it there.
///
/// Ownership after the hand-over:
/// - by default the framework disposes of the worker after it ran: it drops the
///   reference it took, so a worker that no handle holds is deleted. A worker set to
///   wait is disposed of at the end of wait() instead, so the waiter never waits on a
///   deleted object; such a worker must be waited for once.
/// - with setDontDeleteMySelf(true) the caller keeps it: typically it waits, reads the
///   result and deletes the worker. The framework touches it no more once it ran.
class KERNEL_EXPORT Worker : public VyrMemoryManaged<Worker>
{
public:
    explicit Worker(bool wait = false);
    ~Worker() override;
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    /// With true, wait() blocks until the work ran. Set it before handing the worker over.
    void setWait(bool wait);
    bool isWaitEnabled() const;
    void setDontDeleteMySelf(bool dontDelete);
    bool isDontDeleteMySelf() const;

    /// Blocks until the work ran (or was dropped because the application ended);
    /// returns at once when waiting is not enabled. May end the worker's life (see above).
    void wait();
    /// True once the work ran.
    bool hasRun() const;

    /// Runs the worker on the application thread: at once when called there or when no
    /// application object exists, otherwise posted to it. With waitForIt the call itself
    /// waits (as setWait(true) followed by wait()).
    static void runOnApplicationThread(Worker *worker, bool waitForIt = false);

protected:
    /// The work, run on the application thread.
    virtual void work() = 0;

private:
    struct State;
    std::shared_ptr<State> m_State;
};

} // namespace util
} // namespace qel
