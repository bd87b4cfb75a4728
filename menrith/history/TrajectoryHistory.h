#pragma once

#include "menrith/MenrithExport.h"

#include <atomic>

namespace qel {
namespace history {
class Savepoint;
}
namespace main {
class Event;
}
namespace trajectory {

/// The trajectory module's savepoint types "trajectorypath" (the collision path's points and
/// the triangle path's triangles) and "trajectory" (the mode and both results, as the
/// project entry holds them, in an in-memory archive) and their restore. Owned by the trajectory controller.
/// Adding or removing a trajectory group outside a project load deletes every savepoint
/// (their poses no longer fit the groups). Runs on the threads of the history's commands.
class MENRITH_EXPORT TrajectoryHistory
{
public:
    static const char *const PathTypeName; ///< "trajectorypath"
    static const char *const ResultTypeName; ///< "trajectory"

    TrajectoryHistory();
    ~TrajectoryHistory();
    TrajectoryHistory(const TrajectoryHistory &) = delete;
    TrajectoryHistory &operator=(const TrajectoryHistory &) = delete;

    void saveTrajectoryPath(qel::history::Savepoint *savepoint);
    void restoreTrajectoryPath(const qel::history::Savepoint *savepoint);
    /// Adds the "trajectory" block; none when both results are empty.
    void saveTrajectory(qel::history::Savepoint *savepoint);
    /// Replaces the results by the savepoint's block (when it has one) and shows them.
    void restoreTrajectory(const qel::history::Savepoint *savepoint);

private:
    void restoreSavepoint(qel::main::Event *event);
    void sceneElementChanged(qel::main::Event *event);
    void projectOpened(qel::main::Event *event);
    void projectLoaded(qel::main::Event *event);

    /// Set and cleared on the load's thread, read by the listeners of elements added and
    /// removed on any thread (a model loaded beside the project).
    std::atomic<bool> m_Loading{false};
};

} // namespace trajectory
} // namespace qel
