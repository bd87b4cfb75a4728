#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/commands/Future.h"
#include "kernel/util/VyrPointer.h"

#include <vector>

namespace qel {
namespace main {

/// The runs a command started on its own behalf while it ran (the automated report a
/// finished trajectory starts through its event): they belong to that command's run.
/// The command processor opens one scope around every command it runs and, once execute
/// has returned (every lock the command took released), waits for the runs joined to it
/// before the command's run ends. A script's next line therefore never runs beside work
/// its own line started.
///
/// Only threads other than the application thread join runs: the application thread must
/// never block on another run, so a command running there leaves them beside it.
class KERNEL_EXPORT RunFollowUps
{
public:
    /// Opens the scope of the calling thread (scopes nest: a command run inline by
    /// another one joins to the inner one).
    RunFollowUps();
    /// Closes the scope without waiting.
    ~RunFollowUps();
    RunFollowUps(const RunFollowUps &) = delete;
    RunFollowUps &operator=(const RunFollowUps &) = delete;

    /// Waits for every run joined to this scope to end.
    void awaitJoined();

    /// Joins the run of that future to the command running on the calling thread. False
    /// (nothing joined, the run goes on beside) when no command runs on this thread, on
    /// the application thread, or for a null future.
    static bool join(const util::VyrPointer<Future> &future);

private:
    std::vector<util::VyrPointer<Future>> m_Joined;
    RunFollowUps *mp_Outer = nullptr;
};

} // namespace main
} // namespace qel
