// Running a grid job: the lock-down of the scene and the collision module, the run's
// queue and worker, the two semaphores and the watcher, the post-run steps.

#include "dunmire/jobs/GridManager.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/run/CollisionLockdown.h"
#include "dunmire/run/SearchNotices.h"
#include "dunmire/scene/SceneGrid.h"
#include "dunmire/workers/LocalGridWorker.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kernel/util/ParallelRun.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kestovar/handler/CollisionHandler.h"
#include "kestovar/handler/ConcurrentDetection.h"
#include "menrith/commands/TrajectoryCommand.h"
#include "menrith/commands/RunTearDown.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QFile>
#include <QMutexLocker>
#include <QSemaphore>

#include <algorithm>
#include <thread>

namespace qel {
namespace indentation {

namespace {
const char *const Category = "Indentation";

} // namespace

bool GridManager::isBusy(const GridJob *job) const
{
    if (job && mp_RunningJob.load() == job)
        return true;
    std::lock_guard<std::mutex> lock(m_BusyMutex);
    return m_Refining.count(job) > 0;
}

void GridManager::setRefining(const GridJob *job, bool refining)
{
    std::lock_guard<std::mutex> lock(m_BusyMutex);
    if (refining)
        m_Refining.insert(job);
    else if (m_Refining.count(job))
        m_Refining.erase(m_Refining.find(job));
}

void GridManager::processd(int percent)
{
    const int processed = m_Processed.fetch_add(percent) + percent;
    const int total = m_Total.load();
    if (total <= 0)
        return;
    emit process(int(100.0 - double(total - processed) / double(total) * 100.0));
}

void GridManager::addResult(const qel::collision::ElementMatrixMap &matrices,
                            qel::collision::CollisionGroupsMap *groups, double area, const QString &info,
                            Vector4 *position, Vector4 *direction, double selfAngle)
{
    QMutexLocker lock(&m_ResultMutex);
    GridJob *job = mp_RunningJob.load();
    if (!job) {
        // No run takes it: the groups are dropped rather than lost.
        if (groups) {
            for (auto &entry : *groups)
                delete entry.second;
            delete groups;
        }
        return;
    }
    job->addResult(matrices, groups, area, info, position, direction, selfAngle);
}

void GridManager::workerFailed(const QString &)
{
    m_WorkerFailed = true;
}

bool GridManager::startJob(GridJob *job, const std::atomic<bool> *abort, bool showResults, bool store,
                           bool addSceneGrid)
{
    mp_CurrentJob = nullptr;
    if (!job)
        return false;
    if (!job->getGrid() || !job->getGrid()->getPositions() || job->getGrid()->getPositions()->empty()) {
        QEL_LOG(qel::log::Warning, Category, "no positions available - return");
        // Only a job that was given to the list is the manager's to delete.
        if (store)
            delete job;
        return false;
    }
    GridJob *idle = nullptr;
    if (!mp_RunningJob.compare_exchange_strong(idle, job)) {
        QEL_LOG(qel::log::Warning, Category, "a grid job is already running");
        if (store)
            delete job;
        return false;
    }
    // Running before it joins the list, so a clear of the list keeps it; given back below
    // by the tear-down, or here when the run ends before that.
    struct Unclaim
    {
        std::atomic<GridJob *> &running;
        bool armed;
        ~Unclaim()
        {
            if (armed)
                running = nullptr;
        }
    } unclaim{mp_RunningJob, true};

    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    for (const auto &grid : scene->getSceneElementsOfType(qel::scene::indentation::SceneGrid::TypeName))
        scene->removeElement(grid);

    mp_CurrentJob = job;
    if (store) {
        std::lock_guard<std::mutex> lock(m_JobsMutex);
        job->setName(uniqueName(job));
        m_Jobs.push_back(job);
    }
    if (addSceneGrid)
        job->addSceneGrid();
    // Only a job the user started is shared with peers.
    QStringList peers;
    QString project;
    if (store) {
        peers = peersForRun();
        project = projectForPeers(peers);
    }

    // Everything taken from here on is given back in reverse order, whatever way the run
    // ends; "GRIDJOB_DONE" comes last but for the peers' project.
    qel::commands::trajectory::RunTearDown tearDown;
    tearDown.push([project] {
        if (!project.isEmpty())
            QFile::remove(project);
    });
    tearDown.push([] { qel::main::EventManager::getInstance()->fireEvent(qel::events::indentation::GRIDJOB_DONE); });
    unclaim.armed = false;
    tearDown.push([this, store, job] {
        mp_RunningJob = nullptr;
        mp_SharedDetection = nullptr;
        // A job the caller keeps (refine's sub-jobs, a peer's) may be gone right after the
        // run: the manager does not keep pointing at it.
        if (!store)
            forget(mp_CurrentJob, job);
    });
    qel::collision::CollisionHandler *handler = qel::collision::CollisionTypes::getInstance()->getChoosenHandler();
    lockDownForComputation(tearDown, handler);

    m_Total = int(job->getGrid()->getPositions()->size());
    m_Processed = 0;
    m_WorkerFailed = false;
    m_LocalTimeMs = 0;
    m_LocalPositions = 0;
    if (!project.isEmpty())
        m_ImportExpectations = returnedJobExpectations(*job);
    bool complete = false;
    try {
        complete = computeJob(job, abort, showResults, peers, project);
    } catch (const std::exception &error) {
        QEL_LOG(qel::log::Error, Category, "the grid job failed: %s", error.what());
        m_WorkerFailed = true;
    }
    if (m_WorkerFailed.load())
        qel::collision::Handler::getInstance()->deleteAllTimesteps();
    return complete && !m_WorkerFailed.load() && !(abort && abort->load());
}

std::atomic<bool> GridManager::s_LocalWorkerEnabled{true};
std::atomic<int> GridManager::s_LocalWorkerCount{1};

void GridManager::setLocalWorkerCount(int count)
{
    s_LocalWorkerCount = std::max(0, count);
}

int GridManager::prepareLocalWorkers(GridJob *job)
{
    mp_SharedDetection = nullptr;
    const int positions = int(job->getGrid()->getPositions()->size());
    const int wanted = s_LocalWorkerCount.load() > 0 ? s_LocalWorkerCount.load() : int(qel::util::usableCores());
    const int count = std::max(1, std::min(wanted, positions));
    if (count == 1)
        return 1;
    auto *shared = dynamic_cast<qel::collision::ConcurrentDetection *>(
        qel::collision::CollisionTypes::getInstance()->getChoosenHandler());
    if (!shared)
        return 1;
    // Every per-mesh structure the passes read is built here, before the workers start.
    qel::collision::GroupBindingMap first;
    qel::collision::GroupBindingMap second;
    qel::collision::Handler::getInstance()->getGroupBindingMaps(first, second);
    qel::collision::ElementHandle moving = job->getMovingElement();
    qel::math::Matrix<double, 4, 4> start = moving->transformMatrix() * *moving->getOrigin();
    qel::collision::ElementMatrixMap matrices;
    qel::commands::trajectory::TrajectoryCommand::createMatrixMapForCollision(matrices, moving, start, &second);
    if (!shared->prepareConcurrentPasses(moving, second, matrices))
        return 1;
    mp_SharedDetection = shared;
    return count;
}

void GridManager::setLocalWorkerEnabled(bool enabled)
{
    s_LocalWorkerEnabled = enabled;
}

int GridManager::startLocalWorker(GridJob *job, QSemaphore *positionsDone, const PositionQueueHold &queue,
                                  QSemaphore *workersEnded, const std::atomic<bool> *abort)
{
    auto *local = new qel::commands::indentation::LocalGridWorker(positionsDone, job, queue, workersEnded, abort);
    connect(local, &qel::commands::indentation::GridWorker::process, this, &GridManager::processd,
            Qt::DirectConnection);
    // A worker the processor refuses is deleted at once and never runs.
    return qel::main::CommandProcessor::getInstance()->processCommand(local, qel::main::Command::InOwnThread, false)
               ? 1
               : 0;
}

bool GridManager::computeJob(GridJob *job, const std::atomic<bool> *abort, bool showResults,
                             const QStringList &peers, const QString &project)
{
    Grid *grid = job->getGrid();
    const int total = int(grid->getPositions()->size());
    QSemaphore positionsDone(0);
    QSemaphore workersEnded(0);
    auto queue = std::make_shared<PositionQueue>();
    for (Grid::Vector4 *position : *grid->getPositions())
        queue->push(position);

    int workers = startRemoteWorkers(peers, project, job, &positionsDone, queue, &workersEnded, abort);
    // Next to peers the run keeps its one local worker.
    if (s_LocalWorkerEnabled.load())
        for (int i = workers > 0 ? 1 : prepareLocalWorkers(job); i > 0; --i)
            workers += startLocalWorker(job, &positionsDone, queue, &workersEnded, abort);

    // The run ends when every position has its result or every worker has ended; it is
    // left only after every worker has ended.
    std::thread watcher([&workersEnded, &positionsDone, workers, total] {
        workersEnded.acquire(workers);
        positionsDone.release(total);
    });
    positionsDone.acquire(total);
    queue->finish();
    watcher.join();
    const bool complete = queue->size() == 0;
    queue.reset();
    mp_SharedDetection = nullptr;

    job->acquireIndicies();
    job->reCalculateArea();
    if (showResults) {
        job->limitStoredResults();
        job->showResults();
        // A search that ran through without a placement tells so, not only by an empty list.
        if (complete && job->getResults().empty() && !m_WorkerFailed.load() && !(abort && abort->load()))
            tellConsole(QStringLiteral("%1: %2").arg(job->getName(), noPlacementText()));
    }
    return complete;
}

} // namespace indentation
} // namespace qel
