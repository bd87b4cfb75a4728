#include "kestovar/groups/CollisionGroup.h"

#include "kernel/math/Flush.h"
#include "kernel/util/Logger.h"
#include "kestovar/ParallelTasks.h"
#include "kestovar/groups/TriangleIntersection.h"
#include "ostrel/mesh/CMeshO.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <vector>

// The face-collision service: N worker threads for each of three queues (target faces,
// faces per model, first-contact test), sleeping on semaphores between requests. The
// brackets allocate / deAllocate are counted, so the controller, the trajectory engine
// and the indentation search may nest them; only the outermost pair starts and stops the
// threads. Requests on one queue are serialised, because a request's result is shared by
// the threads that serve it.

namespace qel {
namespace collision {

using qel::scene::CFaceO;
using qel::scene::SceneElement;

namespace {

using Box = std::array<double, 6>;
using Matrix = qel::math::Matrix<double, 4, 4>;
using Vector4 = qel::math::Vector<double, 4>;

/// A face's corners placed by a pose, exactly as faceCollides places them.
Triangle placed(const CFaceO *f, const Matrix &m)
{
    Triangle t;
    for (int j = 0; j < 3; ++j) {
        const auto &p = f->V(j)->P();
        const Vector4 q = m * Vector4(p[0], p[1], p[2], 1.0);
        t[std::size_t(j)] = {q[0], q[1], q[2]};
    }
    return t;
}

/// The triangle's box, widened by a margin far above rounding, so that no pair the exact
/// test could report touching is left out.
Box boxOf(const Triangle &t)
{
    Box b{t[0][0], t[0][1], t[0][2], t[0][0], t[0][1], t[0][2]};
    for (const TrianglePoint &p : t)
        for (int i = 0; i < 3; ++i) {
            b[std::size_t(i)] = std::min(b[std::size_t(i)], p[std::size_t(i)]);
            b[std::size_t(3 + i)] = std::max(b[std::size_t(3 + i)], p[std::size_t(i)]);
        }
    for (int i = 0; i < 3; ++i) {
        const double margin = 1e-9 * (1.0 + std::max(std::abs(b[std::size_t(i)]), std::abs(b[std::size_t(3 + i)])));
        b[std::size_t(i)] -= margin;
        b[std::size_t(3 + i)] += margin;
    }
    return b;
}

bool boxesOverlap(const Box &a, const Box &b)
{
    for (int i = 0; i < 3; ++i)
        if (a[std::size_t(i)] > b[std::size_t(3 + i)] || b[std::size_t(i)] > a[std::size_t(3 + i)])
            return false;
    return true;
}

} // namespace

/// The other group's faces of one request, placed once and ordered by their boxes' lower
/// x, so that a face meets only the faces whose boxes overlap its own instead of all of
/// them (the pairs left out cannot touch). Built on the requesting thread, read by all.
class CollisionGroup::PlacedFaces
{
public:
    PlacedFaces(const FaceSet &faces, const Matrix &m)
    {
        m_Entries.reserve(faces.size());
        for (const CFaceO *f : faces) {
            if (!f || f->V(0) == nullptr)
                continue;
            Entry e{f, placed(f, m), {}};
            e.box = boxOf(e.triangle);
            m_Widest = std::max(m_Widest, e.box[3] - e.box[0]);
            m_Entries.push_back(e);
        }
        std::sort(m_Entries.begin(), m_Entries.end(), [](const Entry &a, const Entry &b) { return a.box[0] < b.box[0]; });
    }
    /// Calls visit(face, triangle) for every face whose box overlaps box, until it returns false.
    template <class Visit>
    void forOverlapping(const Box &box, Visit visit) const
    {
        auto first = std::lower_bound(m_Entries.begin(), m_Entries.end(), box[0] - m_Widest,
                                      [](const Entry &e, double x) { return e.box[0] < x; });
        for (auto it = first; it != m_Entries.end() && it->box[0] <= box[3]; ++it)
            if (boxesOverlap(it->box, box) && !visit(it->face, it->triangle))
                return;
    }

private:
    struct Entry
    {
        const CFaceO *face;
        Triangle triangle;
        Box box;
    };
    std::vector<Entry> m_Entries;
    double m_Widest = 0.0;
};

/// One work item: a face of this group against the other group's placed faces. The matrix
/// and the placed faces are referenced; the request keeps them alive until it returns.
class CollisionGroup::FaceGroup
{
public:
    FaceGroup(const Matrix &mThis, const CFaceO *face, const SceneElement *elementThis,
              const SceneElement *elementOther, const PlacedFaces &otherFaces)
        : m_This(mThis), mp_Face(face), mp_ElementThis(elementThis), mp_ElementOther(elementOther),
          m_OtherFaces(otherFaces)
    {
    }
    /// Calls visit(other face) for every face of the other group this item's face touches,
    /// until it returns false.
    template <class Visit>
    void forTouching(Visit visit) const
    {
        if (!mp_Face || mp_Face->V(0) == nullptr)
            return;
        const Triangle t = placed(mp_Face, m_This);
        m_OtherFaces.forOverlapping(boxOf(t), [&](const CFaceO *g, const Triangle &u) {
            return !trianglesIntersect(t, u) || visit(g);
        });
    }
    const Matrix &m_This;
    const CFaceO *mp_Face;
    const SceneElement *mp_ElementThis;
    const SceneElement *mp_ElementOther;
    const PlacedFaces &m_OtherFaces;
};

namespace {

struct WorkQueue
{
    std::deque<CollisionGroup::FaceGroup *> items;
    QMutex access;
    QSemaphore work;
    QSemaphore done;
    /// Held for a whole request.
    QMutex request;

    /// Frees every queued item; the caller holds access.
    int discardAll()
    {
        const int n = int(items.size());
        for (CollisionGroup::FaceGroup *item : items)
            delete item;
        items.clear();
        return n;
    }
};

struct Service
{
    int threads = 0;
    std::atomic<bool> running{false};
    WorkQueue target;
    WorkQueue perModel;
    WorkQueue test;
    FaceSet *actualFaces = nullptr;
    CollisionGroup::ElementFaceMap *actualFacesPerModel = nullptr;
    QMutex setAccess;
    QMutex setModelAccess;
    std::atomic<bool> faceCollisionDetected{false};
    QSemaphore waitAll;
    std::vector<QThread *> workers;
};

QMutex s_LifecycleMutex;
int s_Users = 0;
Service *s_Service = nullptr;

/// Takes the oldest item of the queue, null when it is empty.
CollisionGroup::FaceGroup *takeItem(WorkQueue &q)
{
    QMutexLocker lock(&q.access);
    if (q.items.empty())
        return nullptr;
    CollisionGroup::FaceGroup *item = q.items.front();
    q.items.pop_front();
    return item;
}

void processTarget(Service &s, const CollisionGroup::FaceGroup &item)
{
    item.forTouching([&](const CFaceO *g) {
        QMutexLocker lock(&s.setAccess);
        s.actualFaces->insert(g);
        return true;
    });
}

void processPerModel(Service &s, const CollisionGroup::FaceGroup &item)
{
    item.forTouching([&](const CFaceO *g) {
        QMutexLocker lock(&s.setModelAccess);
        (*s.actualFacesPerModel)[item.mp_ElementThis].insert(item.mp_Face);
        (*s.actualFacesPerModel)[item.mp_ElementOther].insert(g);
        return true;
    });
}

/// Tests the item's face until the first contact or until another thread found one.
bool firstContact(const std::atomic<bool> &found, const CollisionGroup::FaceGroup &item)
{
    if (found.load())
        return false;
    bool touches = false;
    item.forTouching([&](const CFaceO *) {
        touches = true;
        return false;
    });
    return touches;
}

} // namespace

/// Serves the target or the per-model queue: one item per work token, one done token
/// per item.
class CollisionGroup::FaceCollisionThread : public QThread
{
public:
    using Process = void (*)(Service &, const FaceGroup &);
    FaceCollisionThread(Service *s, WorkQueue Service::*queue, Process process)
        : mp_Service(s), m_Queue(queue), m_Process(process)
    {
    }
    void run() override
    {
        Service &s = *mp_Service;
        WorkQueue &q = s.*m_Queue;
        while (s.running.load()) {
            q.work.acquire();
            if (!s.running.load())
                break;
            if (FaceGroup *item = takeItem(q)) {
                m_Process(s, *item);
                delete item;
            }
            q.done.release();
        }
        s.waitAll.release();
    }

private:
    Service *mp_Service;
    WorkQueue Service::*m_Queue;
    Process m_Process;
};

class CollisionGroup::FaceCollisionTestThread : public QThread
{
public:
    explicit FaceCollisionTestThread(Service *s) : mp_Service(s) {}
    void run() override
    {
        Service &s = *mp_Service;
        while (s.running.load()) {
            s.test.work.acquire();
            if (!s.running.load())
                break;
            // The thread that found a contact accounted for the items left in the queue.
            if (s.faceCollisionDetected.load())
                continue;
            FaceGroup *item = takeItem(s.test);
            if (!item)
                continue;
            if (firstContact(s.faceCollisionDetected, *item)) {
                s.faceCollisionDetected.store(true);
                int discarded = 0;
                {
                    QMutexLocker lock(&s.test.access);
                    s.test.work.tryAcquire(s.test.work.available());
                    discarded = s.test.discardAll();
                }
                if (discarded > 0)
                    s.test.done.release(discarded);
            }
            delete item;
            s.test.done.release();
        }
        s.waitAll.release();
    }

private:
    Service *mp_Service;
};

bool CollisionGroup::faceCollides(const CFaceO *a, const CFaceO *b, const Matrix &ma, const Matrix &mb)
{
    if (!a || !b || a->V(0) == nullptr || b->V(0) == nullptr)
        return false;
    return trianglesIntersect(placed(a, ma), placed(b, mb));
}

bool CollisionGroup::facesMeetInGroups(const CFaceO *a, const CFaceO *b, const Matrix &ma, const Matrix &mb)
{
    if (!a || !b || a->V(0) == nullptr || b->V(0) == nullptr)
        return false;
    // Each face's box in model coordinates, made as modelBox makes a group's. Placing a
    // corner is monotone in each coordinate (the same products and sums, rounded the same
    // way), so a group's placed box holds the placed box of each of its faces. The face
    // test's own boxes are widened far beyond rounding: faces that intersect pass them.
    auto boxOfFace = [](const CFaceO *f) {
        const double big = std::numeric_limits<double>::max();
        Box box{big, big, big, -big, -big, -big};
        for (int j = 0; j < 3; ++j)
            if (const qel::scene::CVertexO *v = f->V(j))
                for (int i = 0; i < 3; ++i) {
                    box[std::size_t(i)] = std::min(box[std::size_t(i)], v->P()[i]);
                    box[std::size_t(3 + i)] = std::max(box[std::size_t(3 + i)], v->P()[i]);
                }
        return box;
    };
    return boxesOverlap(placedBox(boxOfFace(a), ma), placedBox(boxOfFace(b), mb)) && faceCollides(a, b, ma, mb);
}

void CollisionGroup::allocateFaceCollisionThreads()
{
    // The threads start with the first request large enough for them (see serviceFor):
    // most runs test only groups under SharedFaceTestMinimum faces, on the calling
    // thread, and starting and joining three threads per core with every run cost them
    // about a millisecond each.
    QMutexLocker lock(&s_LifecycleMutex);
    ++s_Users;
}

void CollisionGroup::deAllocateFaceCollisionThreads()
{
    QMutexLocker lock(&s_LifecycleMutex);
    if (s_Users == 0) {
        QEL_LOG(log::Error, "Collision", "face collision threads released without allocation");
        return;
    }
    if (--s_Users > 0)
        return;
    Service *s = s_Service;
    s_Service = nullptr;
    if (!s)
        return;
    s->running.store(false);
    s->target.work.release(s->threads);
    s->perModel.work.release(s->threads);
    s->test.work.release(s->threads);
    s->waitAll.acquire(3 * s->threads);
    for (QThread *t : s->workers) {
        t->wait();
        delete t;
    }
    {
        QMutexLocker q1(&s->target.access);
        s->target.discardAll();
    }
    {
        QMutexLocker q2(&s->perModel.access);
        s->perModel.discardAll();
    }
    {
        QMutexLocker q3(&s->test.access);
        s->test.discardAll();
    }
    delete s;
}

bool CollisionGroup::faceCollisionThreadsRunning()
{
    QMutexLocker lock(&s_LifecycleMutex);
    return s_Service != nullptr;
}

namespace {

/// The service for a request about a group of the given faces, started by the first
/// request that needs it; null for groups under SharedFaceTestMinimum faces and outside
/// the brackets: those requests are served on the calling thread instead of waiting for
/// threads that do not exist.
Service *serviceFor(std::size_t faces)
{
    if (faces < CollisionGroup::SharedFaceTestMinimum)
        return nullptr;
    QMutexLocker lock(&s_LifecycleMutex);
    if (s_Users == 0 || s_Service)
        return s_Service;
    auto *s = new Service;
    s->threads = engineThreads();
    s->running.store(true);
    for (int i = 0; i < s->threads; ++i) {
        s->workers.push_back(new CollisionGroup::FaceCollisionThread(s, &Service::target, &processTarget));
        s->workers.push_back(new CollisionGroup::FaceCollisionThread(s, &Service::perModel, &processPerModel));
        s->workers.push_back(new CollisionGroup::FaceCollisionTestThread(s));
    }
    for (QThread *t : s->workers)
        t->start(QThread::InheritPriority);
    s_Service = s;
    return s;
}

} // namespace

bool CollisionGroup::meetsHere(const PlacedFaces &others, const Matrix &mThis, MeetingFaces *met) const
{
    for (const CFaceO *f : m_Faces) {
        const CFaceO *partner = nullptr;
        FaceGroup(mThis, f, nullptr, nullptr, others).forTouching([&partner](const CFaceO *g) {
            partner = g;
            return false;
        });
        if (partner) {
            if (met)
                *met = MeetingFaces(f, partner);
            return true;
        }
    }
    return false;
}

std::shared_ptr<const CollisionGroup::PlacedFaces> CollisionGroup::placedUnder(const Matrix &m)
{
    return std::make_shared<const PlacedFaces>(m_Faces, m);
}

bool CollisionGroup::hasFaceCollision(CollisionGroup *other, const PlacedFaces &otherPlaced, const Matrix &mThis,
                                      const Matrix &mOther, MeetingFaces *met)
{
    return boxesOverlap(boxUnder(mThis), other->boxUnder(mOther)) && meetsHere(otherPlaced, mThis, met);
}

bool CollisionGroup::hasFaceCollision(CollisionGroup *other, const Matrix &mThis, const Matrix &mOther, bool skipBoxTest,
                                      MeetingFaces *met)
{
    if (!skipBoxTest && !boxesOverlap(boxUnder(mThis), other->boxUnder(mOther)))
        return false;
    const PlacedFaces others(other->m_Faces, mOther);
    // Handing a face to the service costs more than its box-pruned test (a trajectory's
    // step decision took five times as long that way): the service takes only large groups.
    Service *s = serviceFor(m_Faces.size());
    if (!s)
        return meetsHere(others, mThis, met);
    QMutexLocker request(&s->test.request);
    s->faceCollisionDetected.store(false);
    int queued = 0;
    {
        QMutexLocker lock(&s->test.access);
        for (const CFaceO *f : m_Faces) {
            s->test.items.push_back(new FaceGroup(mThis, f, nullptr, nullptr, others));
            ++queued;
        }
    }
    if (queued == 0)
        return false;
    s->test.work.release(queued);
    s->test.done.acquire(queued);
    return s->faceCollisionDetected.load();
}

namespace {

/// Queues one item per face of the group, waits until every item is done and discards
/// what is left over.
void runRequest(WorkQueue &q, const FaceSet &faces,
                const std::function<CollisionGroup::FaceGroup *(const CFaceO *)> &makeItem)
{
    int queued = 0;
    for (const CFaceO *f : faces) {
        {
            QMutexLocker lock(&q.access);
            q.items.push_back(makeItem(f));
        }
        q.work.release();
        ++queued;
    }
    q.done.acquire(queued);
    QMutexLocker lock(&q.access);
    if (!q.items.empty()) {
        QEL_LOG(log::Warning, "Collision", "Faces to calculate are not empty!");
        q.discardAll();
    }
}

} // namespace

void CollisionGroup::calculateTargetCollidingFaces(CollisionGroup *other, const Matrix &mThis, const Matrix &mOther,
                                                   FaceSet &result)
{
    if (!boxesOverlap(boxUnder(mThis), other->boxUnder(mOther)))
        return;
    const PlacedFaces others(other->m_Faces, mOther);
    // As in hasFaceCollision: small groups cost less here than handed out face by face.
    Service *s = serviceFor(m_Faces.size());
    if (!s) {
        for (const CFaceO *f : m_Faces)
            FaceGroup(mThis, f, nullptr, nullptr, others).forTouching([&](const CFaceO *g) {
                result.insert(g);
                return true;
            });
        return;
    }
    QMutexLocker request(&s->target.request);
    s->actualFaces = &result;
    runRequest(s->target, m_Faces,
               [&](const CFaceO *f) { return new FaceGroup(mThis, f, nullptr, nullptr, others); });
    s->actualFaces = nullptr;
}

void CollisionGroup::calculateCollidingFacesPerModel(CollisionGroup *other, const Matrix &mThis, const Matrix &mOther,
                                                     const SceneElement *elementThis, const SceneElement *elementOther,
                                                     ElementFaceMap &result)
{
    if (!boxesOverlap(boxUnder(mThis), other->boxUnder(mOther)))
        return;
    const PlacedFaces others(other->m_Faces, mOther);
    Service *s = serviceFor(m_Faces.size());
    if (!s) {
        for (const CFaceO *f : m_Faces)
            FaceGroup(mThis, f, elementThis, elementOther, others).forTouching([&](const CFaceO *g) {
                result[elementThis].insert(f);
                result[elementOther].insert(g);
                return true;
            });
        return;
    }
    QMutexLocker request(&s->perModel.request);
    s->actualFacesPerModel = &result;
    runRequest(s->perModel, m_Faces,
               [&](const CFaceO *f) { return new FaceGroup(mThis, f, elementThis, elementOther, others); });
    s->actualFacesPerModel = nullptr;
}

} // namespace collision
} // namespace qel
