#pragma once

#include "dunmire/DunmireExport.h"
#include "dunmire/workers/PositionQueue.h"

#include "kernel/main/commands/Command.h"
#include "kernel/util/VyrPointer.h"

#include <QObject>

#include <atomic>

class QSemaphore;

namespace qel {
namespace scene {
class SceneElement;
}
namespace indentation {
class GridJob;
}
namespace commands {
namespace indentation {

/// The common base of the workers of a grid-job run: each takes positions from the run's
/// queue until it is empty or the run's abort flag is set, puts the results of a position
/// into the job through the grid-job manager, releases the positions-done semaphore by 1
/// per position and the workers-ended semaphore by 1 when it ends, however it ends.
///
/// Ownership: the semaphores, the job, its grid and the abort flag belong to the manager's
/// run and outlive the worker's execute; the worker holds the queue and both elements.
/// The manager hands it to the command processor in its own thread (mode 3); the
/// processor deletes it after the run.
class DUNMIRE_EXPORT GridWorker : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    GridWorker(QSemaphore *positionsDone, qel::indentation::GridJob *job, qel::indentation::PositionQueueHold queue,
               const QString &description, const QString &scriptName, QSemaphore *workersEnded,
               const std::atomic<bool> *abort);
    ~GridWorker() override;

signals:
    /// The number of positions finished (always 1), after each position.
    void process(int percent);

protected:
    /// Releases a semaphore by 1 when it goes (every way out of a scope).
    struct ReleaseOnExit
    {
        QSemaphore *semaphore;
        ~ReleaseOnExit();
    };

    bool aborted() const { return mp_Abort && mp_Abort->load(); }

    QSemaphore *mp_PositionsDone;
    qel::indentation::GridJob *mp_Job;
    qel::indentation::PositionQueueHold m_Queue;
    qel::util::VyrPointer<qel::scene::SceneElement> mp_MovingElement;
    qel::util::VyrPointer<qel::scene::SceneElement> mp_StaticElement;
    qel::indentation::Grid *mp_Grid;
    QSemaphore *mp_WorkersEnded;
    const std::atomic<bool> *mp_Abort;
};

} // namespace indentation
} // namespace commands
} // namespace qel
