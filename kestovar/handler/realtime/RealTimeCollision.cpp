/*
 * Decides whether one part comes closer than the collision distance to another, by vertex
 * distances alone, and stops at the first contact. calculateCollision prepares the octrees and
 * element records, then collects work per partner for a queue that pool threads drain in work. The
 * threads share that queue, a semaphore counting the workers that have ended, and the collision
 * flag, which stops them and also keeps further partners from being collected. isColliding clears
 * the flag first; calculateCollision itself does not.
 */
#include "kestovar/handler/realtime/RealTimeCollision.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/Logger.h"
#include "ostrel/mesh/CMeshO.h"

#include <QRunnable>
#include <QSettings>

#include <cmath>

namespace qel {
namespace collision {
namespace handler {

using qel::scene::CVertexO;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

int percentageSetting()
{
    // A missing settings object and a missing key both give 50; text that is no number becomes 0
    // through toInt.
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    return settings ? settings->value(QStringLiteral("settings/realtimecollisionpoints"), QStringLiteral("50")).toInt() : 50;
}

} // namespace

// The pool deletes this object after run, as QRunnable does by default. Queue and semaphore are
// locals of calculateCollision, which therefore has to wait for each worker.
class RealTimeCollision::ThreadWorker : public QRunnable
{
public:
    ThreadWorker(RealTimeCollision *handler, WorkerQueue<QueueInfoObject> *queue, QSemaphore *done)
        : mp_Handler(handler), mp_Queue(queue), mp_Done(done)
    {
    }
    void run() override { mp_Handler->work(*mp_Queue, *mp_Done); }

private:
    RealTimeCollision *mp_Handler;
    WorkerQueue<QueueInfoObject> *mp_Queue;
    QSemaphore *mp_Done;
};

RealTimeCollision::RealTimeCollision() : m_Percentage(percentageSetting())
{
}

RealTimeCollision::~RealTimeCollision() = default;

void RealTimeCollision::setPercentageOfPoints(int percentage)
{
    if (percentage != m_Percentage)
        m_Percentage = percentage;
}

bool RealTimeCollision::isColliding(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                                    CollisionGroupsMap *groups, ElementMatrixMap matrices)
{
    setCollision(false);
    calculateCollision(model, first, second, groups, matrices);
    return isCollision();
}

void RealTimeCollision::calculateCollision(ElementHandle &model, GroupBindingMap &first, GroupBindingMap &second,
                                           CollisionGroupsMap *, ElementMatrixMap matrices)
{
    // Only the size of first matters here; the parts themselves come from second. The collision
    // flag stays as it was.
    if (first.size() < 2)
        return;
    QSemaphore done(0);
    buildOctrees(second, matrices, m_Percentage);
    rePositionOctrees(model, second, matrices);
    emit textUpdate(QStringLiteral("starting kdtree calculation"));
    // The per-element records name the partners; the lookups go to the parts' static
    // point indexes, so a partner that moved needs no new tree.
    initalizeKDTrees(model, second, matrices, false);

    auto own = second.find(model);
    if (own == second.end() || !own->second) {
        QEL_LOG(log::Warning, "Collision", "There is no part set for a sceneElement?");
        return;
    }
    const int workers = passThreads();
    WorkerQueue<QueueInfoObject> queue;
    for (int i = 0; i < workers; ++i)
        QThreadPool::globalInstance()->start(new ThreadWorker(this, &queue, &done));
    // Whatever happens below, the workers end before the queue goes.
    struct Join
    {
        WorkerQueue<QueueInfoObject> &queue;
        QSemaphore &done;
        int workers;
        ~Join()
        {
            queue.finish();
            // Each worker releases once, so with four workers this returns after the fourth
            // release. Being declared after queue and done, join is destroyed before them, on
            // early returns too.
            done.acquire(workers);
        }
    } join{queue, done, workers};

    std::vector<QueueInfoObject> items;
    for (auto &entry : second) {
        // Skips the part itself and empty entries, and once a contact is known, all remaining
        // partners.
        if (entry.first == model || !entry.second || isCollision())
            continue;
        items.clear();
        unsigned long vertices = 0;
        auto treeOf = [this](const ElementHandle &part) { return elementTree(part.get()); };
        // A failure gives up the remaining partners, yet a contact already found stays in the
        // flag.
        if (!collectWork(model, *own->second, *entry.second, matrices, treeOf, log::Warning, items, vertices))
            return;
        distribute(items, vertices, workers, queue);
    }
}

void RealTimeCollision::work(WorkerQueue<QueueInfoObject> &queue, QSemaphore &done)
{
    const double d = getDistance();
    // Kept outside the loop so that the queries reuse their memory.
    std::vector<CVertexO *> hits;
    std::vector<std::pair<unsigned int, double>> scratch;
    QueueInfoObject item;
    bool going = true;
    while (going && queue.pop(item)) {
        going = item.forEachVertex([&](const CVertexO *v) {
            if (isCollision())
                return false;
            // True moves on to the next vertex; false would end the whole worker through going.
            if (v->IsD())
                return true;
            const Vector4 local(v->P()[0], v->P()[1], v->P()[2], 1.0);
            const Vector4 p = item.matrix * local;
            for (const QueueInfoObject::Partner &partner : *item.partners) {
                // The vertex is placed twice: q in the partner's own coordinates for the index
                // lookup, p above in the space where distances are measured.
                const Vector4 q = partner.toPartner * local;
                const double qq[3] = {q[0], q[1], q[2]};
                partner.index->within(qq, partner.radius, hits, scratch);
                for (CVertexO *w : hits) {
                    const Vector4 o = partner.matrix * Vector4(w->P()[0], w->P()[1], w->P()[2], 1.0);
                    const double dx = p[0] - o[0], dy = p[1] - o[1], dz = p[2] - o[2];
                    // The index only proposes vertices; this strict test decides. With d = 2, a
                    // distance of 1.9 is a contact and exactly 2 is not.
                    if (std::sqrt(dx * dx + dy * dy + dz * dz) < d) {
                        setCollision(true);
                        return false;
                    }
                }
            }
            return true;
        });
        // Drops what the item holds before the next pop, and after the last one before the release
        // below.
        item = QueueInfoObject();
    }
    // Must stay the last step: once all workers have released, calculateCollision can return and
    // destroy the queue and the semaphore.
    done.release();
}

} // namespace handler
} // namespace collision
} // namespace qel
