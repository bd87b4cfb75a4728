// Merging peers' results into the running job, and how long a peer's result is waited for.

#include "dunmire/jobs/GridManager.h"

#include "dunmire/jobs/ReturnedJobCheck.h"
#include "dunmire/network/GridProtocol.h"

#include "kernel/util/Logger.h"

#include <QMutexLocker>

#include <algorithm>

namespace qel {
namespace indentation {

std::atomic<int> GridManager::s_MinimumResultWaitMs{protocol::MinimumResultWaitMs};

bool GridManager::importResult(GridJob *returned, Vector4 *position)
{
    // This is the mutex addResult takes, so a peer's results go in as one block and mp_RunningJob
    // is read under the same lock.
    QMutexLocker lock(&m_ResultMutex);
    GridJob *job = mp_RunningJob.load();
    if (!job || !returned || !position) {
        QEL_LOG(qel::log::Warning, "Indentation", "Could not import results: no job runs");
        return false;
    }
    ReturnedJobMatch match;
    const QString refusal = checkReturnedJob(*job, *returned, *position, m_ImportExpectations, &match);
    if (!refusal.isEmpty()) {
        QEL_LOG(qel::log::Warning, "Indentation", "%s", qPrintable(refusal));
        return false;
    }
    // Checked whole before anything is taken.
    std::size_t i = 0;
    for (GridJob::GridResultEntry *entry : returned->getResults()) {
        qel::collision::CollisionGroupsMap *groups = entry->collisionGroups;
        // The groups now belong to the running job's result, so the returned job lets go of its
        // pointer before the hand-over.
        entry->collisionGroups = nullptr;
        // Position and direction are the caller's and the local grid's own vectors, not the
        // returned job's. Directions are in result order, hence the running index.
        job->addResult(entry->elementMatrices, groups, entry->area, entry->info, position, match.directions[i++],
                       entry->selfAngle);
    }
    return true;
}

void GridManager::noteLocalPositionTime(qint64 msecs)
{
    m_LocalTimeMs += std::max<qint64>(0, msecs);
    ++m_LocalPositions;
}

int GridManager::resultWaitMs() const
{
    const int positions = m_LocalPositions.load();
    const qint64 mean = positions > 0 ? m_LocalTimeMs.load() / positions : 0;
    // Four positions in 20000 ms give a mean of 5000 and a wait of 50000 ms, unless the minimum is
    // higher. Before the first local position the minimum alone counts. The cap is one day, which
    // also keeps the cast to int in range.
    return int(std::min<qint64>(std::max<qint64>(s_MinimumResultWaitMs.load(), 10 * mean), 24 * 3600 * 1000));
}

void GridManager::setMinimumResultWaitMs(int msecs)
{
    s_MinimumResultWaitMs = msecs > 0 ? msecs : protocol::MinimumResultWaitMs;
}

} // namespace indentation
} // namespace qel
