/*
 * Runs a collision pass by cutting the moved model's vertices into slices and letting pool workers
 * look them up in the partners' group trees. calculateCollision brings the trees up to date, opens
 * the results, starts the workers and only then fills the queue, so queries already run while
 * slices are still being pushed. Queue and semaphore live on its stack and are shared by pointer
 * or reference, which is why it must not return before every worker has released its permit.
 */
#include "kestovar/handler/kdtree/KDTreeHandlerThCPLIGL.h"

#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/handler/PartAccess.h"
#include "kestovar/handler/kdtree/QueryWorker.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"

#include <QRunnable>
#include <QThreadPool>

#include <cmath>
#include <iterator>
#include <limits>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::SceneVCGModel;
using Vector4 = qel::math::Vector<double, 4>;

// Carries a worker into the pool. Its pointers refer to the handler and to locals of
// calculateCollision, which outlive it because the pass waits for all workers.
class KDTreeHandlerThCPLIGL::ThreadWorker : public QRunnable
{
public:
    ThreadWorker(KDTreeHandlerThCPLIGL *handler, WorkerQueue<QueueInfoObject> *queue, QSemaphore *pass)
        : mp_Handler(handler), mp_Queue(queue), mp_Pass(pass)
    {
    }
    void run() override { mp_Handler->work(*mp_Queue, *mp_Pass); }

private:
    KDTreeHandlerThCPLIGL *mp_Handler;
    WorkerQueue<QueueInfoObject> *mp_Queue;
    QSemaphore *mp_Pass;
};

KDTreeHandlerThCPLIGL::KDTreeHandlerThCPLIGL() = default;
KDTreeHandlerThCPLIGL::~KDTreeHandlerThCPLIGL() = default;

void KDTreeHandlerThCPLIGL::deInit()
{
    stopAnyGlobalCollisionTools();
}

// Cuts full chunks while at least one and a half remain, so the tail is never a tiny slice. For
// chunk 4 the limit is 6: n = 10 gives [0,4), [4,8), [8,10), while n = 9 gives [0,4), [4,9). With
// n = 0 the result is one empty slice.
std::vector<std::pair<unsigned int, unsigned int>> KDTreeHandlerThCPLIGL::slices(unsigned int n, unsigned int chunk)
{
    std::vector<std::pair<unsigned int, unsigned int>> out;
    // A chunk of 0 would never advance start, and the loop below would not end.
    if (chunk == 0)
        chunk = 1;
    if (n < chunk + chunk / 2) {
        out.emplace_back(0, n);
        return out;
    }
    unsigned int start = 0;
    while (n - start >= chunk + chunk / 2) {
        out.emplace_back(start, start + chunk);
        start += chunk;
    }
    // Nothing is left over only for chunk 1, where the limit is 1 as well.
    if (start < n)
        out.emplace_back(start, n);
    return out;
}

void KDTreeHandlerThCPLIGL::calculateCollision(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                                               CollisionGroupsMap *groups, ElementMatrixMap matrices)
{
    // Leaves before anything is opened or started, so there is nothing to close.
    if (first.size() < 2)
        return;
    QSemaphore pass(0);
    emit textUpdate(QStringLiteral("starting kdtree calculation"));
    initalizeKDTrees(model, second, matrices, true);
    // Blocks until the trees are complete; the workers started below only read them.
    buildUpKDTrees(model, second, first, matrices);

    // Opened before the workers start, so the clearing cannot wipe out results of this pass.
    const CollisionMethod method = openPassResults(first, groups);

    WorkerQueue<QueueInfoObject> queue;
    // The shared count is the controller's, capped by the cores this process may use;
    // lookups in the trees are read-only, so every worker may query at once.
    const int workers = passThreads();
    for (int i = 0; i < workers; ++i)
        QThreadPool::globalInstance()->start(new ThreadWorker(this, &queue, &pass));

    // Every way out of the pass drains the queue, waits for the workers and closes the
    // time step the pass opened, so callers always see a finished step.
    struct EndOfPass
    {
        KDTreeHandlerThCPLIGL *handler;
        WorkerQueue<QueueInfoObject> &queue;
        QSemaphore &pass;
        int workers;
        CollisionMethod method;
        ~EndOfPass()
        {
            // The order matters: workers waiting for slices end only once the queue is finished,
            // so acquiring first would block for good. The results are closed last, when no worker
            // can add to them any more.
            queue.finish();
            pass.acquire(workers);
            handler->closePassResults(method);
        }
    } end{this, queue, pass, workers, method};

    auto own = second.find(model);
    if (own == second.end() || !own->second) {
        QEL_LOG(log::Warning, "Collision", "There is no part set for a sceneElement?");
        return;
    }

    // Counts array entries, deleted vertices included, because slices index the array directly.
    unsigned long total = 0;
    for (const ElementHandle &p : *own->second)
        if (const CMeshO *mesh = partMesh(p))
            total += mesh->vert.size();
    // Aims at one chunk per worker over all moved parts. With 1000 vertices and 4 workers it is
    // 250: a part of 300 stays whole, one of 700 becomes 250, 250 and 200. A total no larger than
    // the worker count is not divided.
    unsigned long chunk = total;
    if (chunk > unsigned(workers))
        chunk /= unsigned(workers);

    for (auto &entry : second) {
        if (entry.first == model || !entry.second)
            continue;
        KDTreeType *tree = groupTree(entry.first.get());
        if (!tree) {
            QEL_LOG(log::Warning, "Collision", "could not find kdtree for vcg model!?");
            return;
        }
        for (const ElementHandle &p : *own->second) {
            CMeshO *queryMesh = partMesh(p);
            const Matrix *matrix = partMatrix(matrices, p);
            if (!queryMesh)
                continue;
            if (!matrix) {
                QEL_LOG(log::Warning, "Collision", "no matrix for part %s - left out of the pass", qPrintable(p->getName()));
                continue;
            }
            for (const ElementHandle &q : *entry.second) {
                const unsigned int n = unsigned(queryMesh->vert.size());
                for (const auto &slice : slices(n, unsigned(std::max(1ul, chunk)))) {
                    QueueInfoObject item;
                    item.from = slice.first;
                    item.to = slice.second;
                    item.queryMesh = queryMesh;
                    item.partnerMesh = partMesh(q);
                    item.matrix = *matrix;
                    item.queryPart = p;
                    item.partnerPart = q;
                    item.tree = tree;
                    queue.push(item);
                }
            }
        }
    }
}

// Body of one worker: takes slices until the queue ends or a query returns false, which also stops
// it from fetching further slices. It must release exactly one permit, since the pass waits for as
// many as it started workers.
void KDTreeHandlerThCPLIGL::work(WorkerQueue<QueueInfoObject> &queue, QSemaphore &pass)
{
    QueryWorker worker(this);
    QueueInfoObject item;
    bool going = true;
    while (going && queue.pop(item))
        for (unsigned int i = item.from; i < item.to && going; ++i)
            going = worker.query(item.queryMesh->vert[i], item.matrix, *item.tree, item.queryPart);
    // Must precede the release, because the pass may close its results and destroy the queue as
    // soon as the last permit is in.
    worker.finish();
    pass.release();
}

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
