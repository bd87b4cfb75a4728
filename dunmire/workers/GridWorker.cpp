/*
 * Gives the workers of a grid-job run their common start and end: the constructor takes the
 * elements and the grid from the job once, and a guard signals a semaphore when its scope ends.
 */
#include "dunmire/workers/GridWorker.h"

#include "dunmire/jobs/GridJob.h"

#include "kernel/main/commands/CommandDescriptor.h"
#include "ostrel/scene/SceneElement.h"

#include <QSemaphore>

namespace qel {
namespace commands {
namespace indentation {

// The job is dereferenced while the members are initialised, so it must not be null; abort may be,
// since aborted() checks it.
GridWorker::GridWorker(QSemaphore *positionsDone, qel::indentation::GridJob *job,
                       qel::indentation::PositionQueueHold queue, const QString &description,
                       const QString &scriptName, QSemaphore *workersEnded, const std::atomic<bool> *abort)
    : QObject(nullptr), Command(new qel::main::CommandDescriptor(description, scriptName)),
      mp_PositionsDone(positionsDone), mp_Job(job), m_Queue(std::move(queue)),
      mp_MovingElement(job->getMovingElement()), mp_StaticElement(job->getStaticElement()), mp_Grid(job->getGrid()),
      mp_WorkersEnded(workersEnded), mp_Abort(abort)
{
    m_CommandExecution = InOwnThread;
}

GridWorker::~GridWorker() = default;

GridWorker::ReleaseOnExit::~ReleaseOnExit()
{
    // A guard holding null releases nothing.
    if (semaphore)
        semaphore->release(1);
}

} // namespace indentation
} // namespace commands
} // namespace qel
