#include "kestovar/handler/kdtree/OctreeKDTreeHandlerThCPLIGL.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kestovar/ParallelTasks.h"
#include "kestovar/handler/PartAccess.h"
#include "kestovar/handler/kdtree/KDTreeHandlerThCPLIGL.h"
#include "kestovar/handler/kdtree/QueryWorker.h"
#include "ostrel/mesh/CMeshO.h"

#include <QElapsedTimer>
#include <QRunnable>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

using qel::scene::CMeshO;
using qel::scene::CVertexO;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

std::atomic<bool> reuseNearbyLeaves{true};
std::atomic<double> minSharedExactUs{250.0};

double elapsedMs(QElapsedTimer &t)
{
    const double ms = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return ms;
}

} // namespace

/// What a pass shares with the pool threads that help with its exact stage. The pass
/// closes it once its own thread found the queue empty and then waits only for helpers
/// that are running: one that starts later (its pool thread busy elsewhere, or not yet
/// scheduled on a loaded machine) leaves at once and touches nothing of the pass.
struct OctreeKDTreeHandlerThCPLIGL::HelperGate
{
    explicit HelperGate(int workers) : ran(std::size_t(workers), 0) {}
    std::mutex mutex;
    std::condition_variable idle;
    bool closed = false;
    int running = 0;
    /// Per worker index: whether a helper ran it (and finished it).
    std::vector<char> ran;
    /// The helpers, once done with the exact stage (or come too late for it), stay for
    /// the pass's closing.
    PassTeam team;

    /// Closes the gate and waits for the helpers inside.
    void close()
    {
        std::unique_lock<std::mutex> lock(mutex);
        closed = true;
        idle.wait(lock, [this] { return running == 0; });
    }
};

class OctreeKDTreeHandlerThCPLIGL::ThreadWorker : public QRunnable
{
public:
    ThreadWorker(OctreeKDTreeHandlerThCPLIGL *handler, WorkerQueue<QueueInfoObject> *queue,
                 std::shared_ptr<HelperGate> gate, int index)
        : mp_Handler(handler), mp_Queue(queue), m_Gate(std::move(gate)), m_Index(index)
    {
    }
    void run() override
    {
        bool late = false;
        {
            std::lock_guard<std::mutex> lock(m_Gate->mutex);
            late = m_Gate->closed;
            if (!late) {
                ++m_Gate->running;
                m_Gate->ran[std::size_t(m_Index)] = 1;
            }
        }
        if (late) {
            // Too late for the exact stage: the closing may still have shares.
            m_Gate->team.serve();
            return;
        }
        mp_Handler->work(*mp_Queue, m_Index);
        {
            std::lock_guard<std::mutex> lock(m_Gate->mutex);
            --m_Gate->running;
        }
        m_Gate->idle.notify_all();
        m_Gate->team.serve();
    }

private:
    OctreeKDTreeHandlerThCPLIGL *mp_Handler;
    WorkerQueue<QueueInfoObject> *mp_Queue;
    std::shared_ptr<HelperGate> m_Gate;
    int m_Index;
};

OctreeKDTreeHandlerThCPLIGL::OctreeKDTreeHandlerThCPLIGL() : mp_Pool(new QThreadPool)
{
}

void OctreeKDTreeHandlerThCPLIGL::setReuseOfNearbyLeaves(bool on)
{
    reuseNearbyLeaves.store(on);
}

bool OctreeKDTreeHandlerThCPLIGL::reusesNearbyLeaves()
{
    return reuseNearbyLeaves.load();
}

void OctreeKDTreeHandlerThCPLIGL::setMinSharedExactMicroseconds(double us)
{
    minSharedExactUs.store(std::max(0.0, us));
}

OctreeKDTreeHandlerThCPLIGL::~OctreeKDTreeHandlerThCPLIGL()
{
    m_Octrees.clear();
    delete mp_Pool;
}

void OctreeKDTreeHandlerThCPLIGL::addElement(ElementHandle &)
{
    reset();
}

void OctreeKDTreeHandlerThCPLIGL::removeElement(ElementHandle &)
{
    reset();
}

void OctreeKDTreeHandlerThCPLIGL::deInit()
{
    stopAnyGlobalCollisionTools();
}

void OctreeKDTreeHandlerThCPLIGL::reset()
{
    KDTreeBaseHandler::reset();
    m_Nearby = NearbyLeaves();
    m_PreviousShape = PassShape();
    m_PreviousMatrices.clear();
    m_Octrees.clear();
    m_Indexes.clear();
    m_OctreesValid = false;
    m_OctreesBorrowed = false;
    m_PreparedModel = ElementHandle();
    m_PreparedUnits.clear();
}

void OctreeKDTreeHandlerThCPLIGL::takeOver(CollisionHandler *other)
{
    auto *lender = dynamic_cast<OctreeKDTreeHandlerThCPLIGL *>(other);
    if (!lender)
        return;
    if (lender != this) {
        m_Octrees = lender->m_Octrees;
        m_Indexes = lender->m_Indexes;
        // The kept leaves belong to the octrees given up.
        m_Nearby = NearbyLeaves();
        m_PreviousShape = PassShape();
    }
    m_OctreesValid = true;
    m_OctreesBorrowed = true;
}

const OctreeSphere *OctreeKDTreeHandlerThCPLIGL::octreeOf(const qel::scene::SceneElement *part) const
{
    for (const auto &entry : m_Octrees)
        if (entry.first.get() == part)
            return entry.second.get();
    return nullptr;
}

int OctreeKDTreeHandlerThCPLIGL::treeThreads(std::size_t vertices)
{
    return vertices >= MinParallelTreeVertices ? passThreads() : 1;
}

namespace {

std::size_t verticesOf(const ElementHandle &part)
{
    const CMeshO *mesh = partMesh(part);
    return mesh ? mesh->vert.size() : 0;
}

} // namespace

void OctreeKDTreeHandlerThCPLIGL::placeOctree(const ElementHandle &part, OctreeSphere &octree, const Matrix &matrix)
{
    // The octrees are placed with the very matrices the exact stage places the vertices
    // with, so the coarse stage keeps every vertex the exact one would find.
    if (*octree.getLastTransform() != matrix)
        octree.place(matrix, treeThreads(verticesOf(part)));
}

void OctreeKDTreeHandlerThCPLIGL::buildOctrees(GroupBindingMap &second, ElementMatrixMap &matrices, int percentage)
{
    // Parts that have no octree yet get one, also when the others are built already.
    std::vector<ElementHandle> parts;
    std::set<ElementHandle> seen;
    for (auto &entry : second)
        if (entry.second)
            for (const ElementHandle &part : *entry.second)
                if (partMesh(part) && !m_Octrees.count(part) && seen.insert(part).second)
                    parts.push_back(part);
    if (parts.empty()) {
        m_OctreesValid = true;
        return;
    }
    emit textUpdate(QStringLiteral("calculating memory for octree parallelisation"));
    std::vector<std::shared_ptr<OctreeSphere>> built(parts.size());
    std::vector<std::shared_ptr<PartPointIndex>> indexes(parts.size());
    std::atomic<int> finished{0};
    const double distance = getDistance();
    mp_Pool->setMaxThreadCount(engineThreads());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        CMeshO *mesh = partMesh(parts[i]);
        const Matrix *m = partMatrix(matrices, parts[i]);
        const Matrix placement = m ? *m : Matrix::identity();
        const int n = int(parts.size());
        mp_Pool->start(QRunnable::create([this, mesh, placement, percentage, distance, &built, &indexes, &finished, i, n]() {
            indexes[i] = std::make_shared<PartPointIndex>(*mesh);
            std::shared_ptr<OctreeSphere> tree(OctreeSphere::build(*mesh, OctreeDepth, percentage));
            tree->setDistance(distance);
            *tree *= placement;
            built[i] = tree;
            const int k = finished.fetch_add(1);
            emit process(int(double(k + 1) / n * 100.0));
        }));
    }
    mp_Pool->waitForDone();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        m_Octrees[parts[i]] = built[i];
        m_Indexes[parts[i]] = indexes[i];
    }
    m_OctreeBuilds += int(parts.size());
    m_OctreesValid = true;
}

void OctreeKDTreeHandlerThCPLIGL::rePositionOctrees(ElementHandle &, GroupBindingMap &second, ElementMatrixMap &matrices)
{
    emit textUpdate(QStringLiteral("starting octree reposition"));
    for (auto &entry : second) {
        if (!entry.second)
            continue;
        for (const ElementHandle &part : *entry.second) {
            auto octree = m_Octrees.find(part);
            const Matrix *m = partMatrix(matrices, part);
            if (octree == m_Octrees.end() || !m)
                continue;
            // The pass's distance, set here on the pass's thread: a settings change made
            // meanwhile on another thread never touches the octrees a pass may be reading.
            octree->second->setDistance(getDistance());
            placeOctree(part, *octree->second, *m);
        }
    }
}

std::vector<ElementHandle> OctreeKDTreeHandlerThCPLIGL::partsWithOctree(const ElementSet &parts,
                                                                         const ElementMatrixMap &matrices,
                                                                         const OctreeOf &octreeOf)
{
    std::vector<ElementHandle> found;
    for (const ElementHandle &part : parts)
        if (octreeOf(part)) {
            if (!partMatrix(matrices, part)) {
                QEL_LOG(log::Warning, "Collision", "no matrix for part %s - left out of the pass",
                        qPrintable(part->getName()));
                continue;
            }
            found.push_back(part);
        }
    return found;
}

void OctreeKDTreeHandlerThCPLIGL::intersect(OctreePair &pair, QThreadPool *pool, int threads)
{
    pair.ta->getCollisionPoints(*pair.tb, pair.near, pool, threads);
    pair.ta->resetAllFlags();
    pair.tb->resetAllFlags();
}

bool OctreeKDTreeHandlerThCPLIGL::collectWork(ElementHandle &, const ElementSet &own, const ElementSet &partners,
                                              ElementMatrixMap &matrices,
                                              const std::function<KDTreeType *(const ElementHandle &)> &treeOf,
                                              int missingLevel, std::vector<QueueInfoObject> &items,
                                              unsigned long &vertices)
{
    std::vector<OctreePair> pairs = nearPairs(own, partners, matrices);
    const unsigned long before = vertices;
    if (!itemsFromPairs(pairs, matrices, treeOf, missingLevel, items, vertices))
        return false;
    m_Phases.vertices += vertices - before;
    return true;
}

std::vector<OctreeKDTreeHandlerThCPLIGL::OctreePair>
OctreeKDTreeHandlerThCPLIGL::nearPairs(const ElementSet &own, const ElementSet &partners,
                                       const ElementMatrixMap &matrices)
{
    const OctreeOf octreeOf = [this](const ElementHandle &part) -> OctreeSphere * {
        auto found = m_Octrees.find(part);
        return found == m_Octrees.end() ? nullptr : found->second.get();
    };
    const std::vector<ElementHandle> la = partsWithOctree(own, matrices, octreeOf);
    const std::vector<ElementHandle> lb = partsWithOctree(partners, matrices, octreeOf);
    std::vector<OctreePair> pairs;
    pairs.reserve(la.size() * lb.size());
    const int workers = passThreads();
    if (workers != 1 && la.size() > 1 && lb.size() > 1) {
        // Round-robin batches: no octree is in two intersections at once (the marks are
        // plain fields of its nodes); after max(|la|, |lb|) rounds every pair ran once.
        const std::size_t rounds = std::max(la.size(), lb.size());
        const std::size_t width = std::min(la.size(), lb.size());
        std::vector<ElementHandle> ra = la, rb = lb;
        pairs.resize(rounds * width);
        std::size_t next = 0;
        for (std::size_t round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < width; ++i) {
                OctreePair &p = pairs[next++];
                p.a = ra[i];
                p.b = rb[i];
                p.ta = octreeOf(p.a);
                p.tb = octreeOf(p.b);
                mp_Pool->start(QRunnable::create([&p]() { intersect(p); }));
            }
            mp_Pool->waitForDone();
            std::vector<ElementHandle> &longer = ra.size() > rb.size() ? ra : rb;
            std::rotate(longer.begin(), longer.begin() + 1, longer.end());
        }
    } else {
        for (const ElementHandle &a : la)
            for (const ElementHandle &b : lb) {
                pairs.push_back(OctreePair{a, b, octreeOf(a), octreeOf(b), {}});
                intersect(pairs.back(), mp_Pool, std::min(workers, treeThreads(std::min(verticesOf(a), verticesOf(b)))));
            }
    }
    m_LastPairs += int(pairs.size());
    return pairs;
}

bool OctreeKDTreeHandlerThCPLIGL::partnerFrame(const OctreePair &pair, const ElementMatrixMap &matrices,
                                               PartnerFrame &out) const
{
    auto index = m_Indexes.find(pair.b);
    const Matrix *ma = partMatrix(matrices, pair.a);
    const Matrix *mb = partMatrix(matrices, pair.b);
    if (index == m_Indexes.end() || !index->second || !ma || !mb)
        return false;
    Matrix inverse;
    try {
        inverse = mb->getInverse();
    } catch (const qel::Exception &) {
        return false;
    }
    out.index = index->second.get();
    out.toPartner = inverse * *ma;
    out.radiusFactor = matrixStretch(inverse) * (1.0 + 1e-6);
    return true;
}

std::vector<OctreeKDTreeHandlerThCPLIGL::OctreePair>
OctreeKDTreeHandlerThCPLIGL::nearbyVertices(const std::vector<OctreePair> &pairs, const ElementMatrixMap &matrices,
                                            double radius)
{
    std::vector<OctreePair> out;
    out.reserve(pairs.size());
    for (const OctreePair &p : pairs) {
        PartnerFrame frame;
        if (p.near.empty() || !partnerFrame(p, matrices, frame)) {
            out.push_back(p);
            continue;
        }
        const std::shared_ptr<const PartPointIndex::Reach> reach = frame.index->reach(radius * frame.radiusFactor);
        m_Nearby.lists.emplace_back();
        OctreeSphere::PointList &kept = m_Nearby.lists.back();
        for (const OctreeSphere::PointList *leaf : p.near)
            for (const CVertexO *v : *leaf) {
                const Vector4 q = frame.toPartner * Vector4(v->P()[0], v->P()[1], v->P()[2], 1.0);
                const double qq[3] = {q[0], q[1], q[2]};
                if (reach->mayHold(qq))
                    kept.push_back(v);
            }
        OctreePair pair{p.a, p.b, p.ta, p.tb, {}};
        if (!kept.empty())
            pair.near.push_back(&kept);
        out.push_back(std::move(pair));
    }
    return out;
}

OctreeKDTreeHandlerThCPLIGL::PassShape OctreeKDTreeHandlerThCPLIGL::shapeOf(const ElementHandle &model,
                                                                            const GroupBindingMap &second) const
{
    PassShape shape;
    shape.model = model.get();
    for (const auto &entry : second) {
        std::vector<const qel::scene::SceneElement *> parts;
        if (entry.second)
            for (const ElementHandle &part : *entry.second)
                parts.push_back(part.get());
        shape.units.emplace_back(entry.first.get(), std::move(parts));
    }
    shape.distance = getDistance();
    shape.builds = m_OctreeBuilds;
    return shape;
}

double OctreeKDTreeHandlerThCPLIGL::displacement(const ElementSet &own, const ElementMatrixMap &from,
                                                 const ElementMatrixMap &to) const
{
    const double unknown = std::numeric_limits<double>::infinity();
    // Every other part stands exactly where it stood.
    if (from.size() != to.size())
        return unknown;
    for (auto a = from.begin(), b = to.begin(); a != from.end(); ++a, ++b)
        if (a->first != b->first || (!own.count(a->first) && !(a->second == b->second)))
            return unknown;
    double farthest = 0.0;
    for (const ElementHandle &part : own) {
        auto tree = m_Octrees.find(part);
        const Matrix *m0 = partMatrix(from, part);
        const Matrix *m1 = partMatrix(to, part);
        if (tree == m_Octrees.end() || !m0 || !m1)
            return unknown;
        const Matrix &a = *m0;
        const Matrix &b = *m1;
        for (int c = 0; c < 3; ++c)
            if (a(3, c) != 0.0 || b(3, c) != 0.0)
                return unknown;
        if (a(3, 3) != 1.0 || b(3, 3) != 1.0)
            return unknown;
        // A vertex v lies within the root's sphere (centre c, radius r) in the part's own
        // coordinates: b v - a v = (B - A)(v - c) + (b c - a c), with B, A the linear parts,
        // whose difference stretches v - c by at most its Frobenius norm.
        double frobenius = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                frobenius += (b(i, j) - a(i, j)) * (b(i, j) - a(i, j));
        const Vector4 &c = tree->second->getRootNode()->getBaseCenter();
        const Vector4 shift = b * c - a * c;
        const double moved = std::sqrt(frobenius) * tree->second->getRadius() * (1.0 + 1e-9) +
                             std::sqrt(shift[0] * shift[0] + shift[1] * shift[1] + shift[2] * shift[2]);
        if (!std::isfinite(moved))
            return unknown;
        farthest = std::max(farthest, moved);
    }
    return farthest;
}

bool OctreeKDTreeHandlerThCPLIGL::itemsFromPairs(std::vector<OctreePair> &pairs, const ElementMatrixMap &matrices,
                                                 const std::function<KDTreeType *(const ElementHandle &)> &treeOf,
                                                 int missingLevel, std::vector<QueueInfoObject> &items,
                                                 unsigned long &vertices) const
{
    // One work item per moved part and partner tree: a leaf near several partner parts
    // is looked up once.
    std::map<std::pair<ElementHandle, KDTreeType *>, std::size_t> itemOf;
    std::map<std::size_t, std::unordered_set<const OctreeSphere::PointList *>> taken;
    for (OctreePair &p : pairs) {
        if (p.near.empty())
            continue;
        KDTreeType *tree = treeOf(p.b);
        if (!tree) {
            QEL_LOG(missingLevel, "Collision", "could not find kdtree for vcg model!?");
            return false;
        }
        auto key = std::make_pair(p.a, tree);
        auto found = itemOf.find(key);
        QueueInfoObject::Partner partner;
        auto index = m_Indexes.find(p.b);
        if (index != m_Indexes.end()) {
            partner.index = index->second.get();
            partner.matrix = *partMatrix(matrices, p.b);
            try {
                partner.toPartner = partner.matrix.getInverse() * *partMatrix(matrices, p.a);
            } catch (const qel::Exception &) {
                QEL_LOG(log::Warning, "Collision", "singular matrix of part %s - left out of the pass",
                        qPrintable(p.b->getName()));
                continue;
            }
            // A distance d in the world is at most d times the inverse's stretch here.
            partner.radius = getDistance() * matrixStretch(partner.matrix.getInverse());
            partner.reach = partner.index->reach(partner.radius);
        }
        if (found == itemOf.end()) {
            QueueInfoObject item;
            item.queryMesh = partMesh(p.a);
            item.partnerMesh = partMesh(p.b);
            item.matrix = *partMatrix(matrices, p.a);
            item.queryPart = p.a;
            item.partnerPart = p.b;
            item.tree = tree;
            item.leaves = std::make_shared<LeafLists>();
            item.partners = std::make_shared<std::vector<QueueInfoObject::Partner>>();
            items.push_back(item);
            found = itemOf.emplace(key, items.size() - 1).first;
        }
        QueueInfoObject &item = items[found->second];
        if (partner.index)
            item.partners->push_back(partner);
        auto &seen = taken[found->second];
        for (OctreeSphere::PointList *list : p.near)
            if (seen.insert(list).second)
                item.leaves->push_back(list);
    }
    for (QueueInfoObject &item : items) {
        if (item.starts)
            continue;
        item.starts = std::make_shared<std::vector<std::size_t>>();
        item.starts->reserve(item.leaves->size() + 1);
        std::size_t at = 0;
        for (const OctreeSphere::PointList *list : *item.leaves) {
            item.starts->push_back(at);
            at += list->size();
        }
        item.starts->push_back(at);
        item.first = 0;
        item.end = at;
        vertices += at;
    }
    return true;
}

unsigned long OctreeKDTreeHandlerThCPLIGL::vertexCount(const std::vector<QueueInfoObject> &items)
{
    unsigned long n = 0;
    for (const QueueInfoObject &item : items)
        n += item.vertexCount();
    return n;
}

unsigned long OctreeKDTreeHandlerThCPLIGL::distribute(std::vector<QueueInfoObject> &items, unsigned long vertices,
                                                      int workers, WorkerQueue<QueueInfoObject> &queue)
{
    // Vertices near a contact cost far more than others: several shares per worker let
    // the ones that finish early take more instead of waiting for the slowest.
    const unsigned long pieces = workers > 1 ? 4ul * unsigned(workers) : 1ul;
    const unsigned long chunk = std::max<unsigned long>(MinShareVertices, vertices / pieces);
    unsigned long shares = 0;
    for (QueueInfoObject &item : items) {
        const std::size_t size = item.vertexCount();
        // The last share of an item takes a remainder smaller than half a share along.
        for (std::size_t from = 0; from < size;) {
            std::size_t to = std::min<std::size_t>(size, from + chunk);
            if (size - to < chunk / 2)
                to = size;
            QueueInfoObject share = item;
            share.first = from;
            share.end = to;
            queue.push(share);
            ++shares;
            from = to;
        }
    }
    return shares;
}

bool OctreeKDTreeHandlerThCPLIGL::queryItem(QueryWorker &worker, const QueueInfoObject &item, bool perPartner,
                                            QueryScratch &scratch)
{
    // Methods 0 and 1 take a vertex's hits in all partner parts at once (its distance is
    // the smallest of them); method 2 face-tests each partner with its own matrix.
    bool going = true;
    auto gather = [&](const QueueInfoObject::Partner &partner, const Vector4 &local) {
        const Vector4 q = partner.toPartner * local;
        const double qq[3] = {q[0], q[1], q[2]};
        partner.index->within(qq, partner.radius, scratch.hits, scratch.ranked, partner.reach.get());
        for (CVertexO *w : scratch.hits) {
            // Placed exactly as the points of a world-space tree are.
            const Vector4 p = partner.matrix * Vector4(w->P()[0], w->P()[1], w->P()[2], 1.0);
            worker.candidates().push_back(KDTreePoint{p[0], p[1], p[2], w});
        }
    };
    item.forEachVertex([&](const CVertexO *c) {
        CVertexO &v = *const_cast<CVertexO *>(c);
        if (v.IsD())
            return true;
        const Vector4 local(v.P()[0], v.P()[1], v.P()[2], 1.0);
        if (perPartner) {
            const Vector4 pt = item.matrix * local;
            for (const QueueInfoObject::Partner &partner : *item.partners) {
                worker.candidates().clear();
                gather(partner, local);
                if (!(going = worker.queryCandidates(v, pt, item.matrix, item.queryPart, &partner.matrix)))
                    break;
            }
        } else {
            worker.candidates().clear();
            for (const QueueInfoObject::Partner &partner : *item.partners)
                gather(partner, local);
            // Most near vertices have no partner within reach: they need no world
            // position.
            if (!worker.candidates().empty())
                going = worker.queryCandidates(v, item.matrix * local, item.matrix, item.queryPart);
        }
        return going;
    });
    return going;
}

void OctreeKDTreeHandlerThCPLIGL::work(WorkerQueue<QueueInfoObject> &queue, int index)
{
    QueryWorker &worker = *m_Workers[std::size_t(index)];
    QueueInfoObject item;
    QueryScratch scratch;
    const bool perPartner = stopsAtFirstContact(getMethod());
    bool going = true;
    unsigned long vertices = 0;
    while (going && queue.pop(item)) {
        going = queryItem(worker, item, perPartner, scratch);
        vertices += item.end > item.first ? item.end - item.first : 0;
        item = QueueInfoObject();
    }
    worker.finish();
    if (index == 0)
        m_LeadVertices = vertices;
}

void OctreeKDTreeHandlerThCPLIGL::keepExactCost(double ns)
{
    // Passes of a few vertices say little (their time is mostly fixed costs).
    if (m_LeadVertices < MinShareVertices / 4)
        return;
    const double perVertex = ns / double(m_LeadVertices);
    m_ExactNsPerVertex = m_ExactNsPerVertex <= 0.0 ? perVertex : 0.75 * m_ExactNsPerVertex + 0.25 * perVertex;
}

void OctreeKDTreeHandlerThCPLIGL::calculateCollision(ElementHandle &model, GroupBindingMap &first,
                                                     GroupBindingMap &second, CollisionGroupsMap *groups,
                                                     ElementMatrixMap matrices)
{
    m_LastReused = false;
    if (first.size() < 2)
        return;
    m_Phases = Phases();
    m_LastPairs = 0;
    QElapsedTimer clock;
    clock.start();

    buildOctrees(second, matrices, -1);
    m_Phases.build = elapsedMs(clock);
    // Close to the kept widened traversal: its leaves serve, nothing is placed. Close to
    // the previous pass: this one widens its traversal and keeps it.
    auto own = second.find(model);
    const PassShape shape = shapeOf(model, second);
    const double share = NearbyShare * getDistance();
    const bool mayReuse = own != second.end() && own->second && reuseNearbyLeaves.load();
    m_LastReused = mayReuse && m_Nearby.valid && m_Nearby.shape == shape &&
                   displacement(*own->second, m_Nearby.matrices, matrices) <= m_Nearby.reach;
    const bool widen = !m_LastReused && mayReuse && share > 0.0 && m_PreviousShape == shape &&
                       displacement(*own->second, m_PreviousMatrices, matrices) <= 0.5 * share;
    m_PreviousShape = shape;
    m_PreviousMatrices = matrices;
    if (widen) {
        m_Nearby = NearbyLeaves();
        m_Nearby.shape = shape;
        m_Nearby.reach = share;
        m_Nearby.matrices = matrices;
    }
    if (!m_LastReused)
        rePositionOctrees(model, second, matrices);
    m_Phases.place = elapsedMs(clock);

    emit textUpdate(QStringLiteral("starting kdtree calculation"));
    // The group records tell which part owns a vertex; the lookups go to the parts'
    // static indexes, so no world-space tree is built or rebuilt when a partner moves.
    initalizeKDTrees(model, second, matrices, true);
    m_Phases.kdtrees = elapsedMs(clock);

    const CollisionMethod method = openPassResults(first, groups);

    const int workers = passThreads();
    // The calling thread's worker; the helpers' ones are readied once the shares are known.
    m_PassWorkers = 0;
    readyWorkers(1);
    WorkerQueue<QueueInfoObject> queue;
    mp_Pool->setMaxThreadCount(engineThreads());
    const std::shared_ptr<HelperGate> gate = std::make_shared<HelperGate>(workers);

    // Every way out drains the queue, waits for the helpers inside and closes the time
    // step the pass opened, so callers always see a finished step. The calling thread is
    // worker 0: it takes shares like the pool threads that joined once all are queued.
    bool complete = false;
    struct EndOfPass
    {
        OctreeKDTreeHandlerThCPLIGL *handler;
        WorkerQueue<QueueInfoObject> &queue;
        HelperGate &gate;
        CollisionMethod method;
        ElementMatrixMap &matrices;
        bool &complete;
        QElapsedTimer &clock;
        ~EndOfPass()
        {
            queue.finish();
            QElapsedTimer own;
            own.start();
            handler->work(queue, 0);
            handler->keepExactCost(double(own.nsecsElapsed()));
            gate.close();
            // Workers no helper ran hand over their (empty) results now, before the close.
            int threads = 1;
            for (std::size_t i = 1; i < handler->m_PassWorkers; ++i) {
                if (gate.ran[i])
                    ++threads;
                else
                    handler->m_Workers[i]->finish();
            }
            handler->m_Phases.threads = threads;
            handler->m_Phases.queries += elapsedMs(clock);
            {
                PassTeam::Lead lead(gate.team);
                handler->closePassResults(method);
            }
            if (method == FirstContact && complete && !handler->isCollision())
                handler->globalCheck(matrices);
            handler->m_Phases.closing = elapsedMs(clock);
        }
    } end{this, queue, *gate, method, matrices, complete, clock};

    if (own == second.end() || !own->second) {
        QEL_LOG(log::Warning, "Collision", "There is no part set for a sceneElement?");
        return;
    }
    // The octrees' distance is widened for this pass's traversal only.
    struct Widening
    {
        OctreeKDTreeHandlerThCPLIGL *handler;
        bool on;
        ~Widening()
        {
            if (on)
                for (auto &entry : handler->m_Octrees)
                    entry.second->setDistance(handler->getDistance());
        }
    } widening{this, widen};
    if (widen)
        for (auto &entry : m_Octrees)
            entry.second->setDistance(getDistance() + share);
    std::vector<QueueInfoObject> items;
    unsigned long vertices = 0;
    for (auto &entry : second) {
        if (entry.first == model || !entry.second)
            continue;
        KDTreeType *tree = groupTree(entry.first.get());
        if (!tree) {
            QEL_LOG(log::Warning, "Collision", "could not find kdtree for vcg model!?");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        std::vector<OctreePair> pairs =
            m_LastReused ? m_Nearby.pairs[entry.first.get()] : nearPairs(*own->second, *entry.second, matrices);
        if (widen)
            pairs = nearbyVertices(pairs, matrices, getDistance() + share);
        if (!itemsFromPairs(pairs, matrices, [tree](const ElementHandle &) { return tree; }, log::Warning, items,
                            vertices))
            return;
        if (widen)
            m_Nearby.pairs[entry.first.get()] = std::move(pairs);
        m_Phases.pairs += double(timer.nsecsElapsed()) / 1e6;
    }
    m_Phases.vertices = vertices;
    // A pass whose exact stage is over sooner than helpers come stays on this thread.
    const bool worthSharing = m_ExactNsPerVertex <= 0.0 ||
                              double(vertices) * m_ExactNsPerVertex >= 1000.0 * minSharedExactUs.load();
    m_Phases.shares = distribute(items, vertices, worthSharing ? workers : 1, queue);
    queue.finish();
    // As many pool threads are asked to join as there are shares beyond the caller's; a
    // busy pool lends fewer (its tasks may be waiting for this very pass).
    const int wanted = int(std::min<unsigned long>(m_Phases.shares, unsigned(workers))) - 1;
    readyWorkers(std::size_t(std::max(0, wanted)) + 1);
    for (int i = 1; i <= wanted; ++i) {
        auto *helper = new ThreadWorker(this, &queue, gate, i);
        if (!QThreadPool::globalInstance()->tryStart(helper)) {
            delete helper;
            break;
        }
    }
    // Kept only when made whole.
    m_Nearby.valid = m_Nearby.valid || widen;
    complete = true;
}

void OctreeKDTreeHandlerThCPLIGL::readyWorkers(std::size_t count)
{
    // Kept from pass to pass: what their containers allocated serves the next pass.
    while (m_Workers.size() < count)
        m_Workers.emplace_back(new QueryWorker(this));
    for (std::size_t i = m_PassWorkers; i < count; ++i)
        m_Workers[i]->begin();
    m_PassWorkers = std::max(m_PassWorkers, count);
}

void OctreeKDTreeHandlerThCPLIGL::globalCheck(ElementMatrixMap &matrices)
{
    std::set<std::uint64_t> tested;
    for (std::size_t i = 0; i < m_PassWorkers; ++i)
        tested.insert(m_Workers[i]->testedPairs().begin(), m_Workers[i]->testedPairs().end());
    auto matrixOf = [&matrices](const qel::scene::SceneElement *e) -> const Matrix * {
        for (auto &entry : matrices)
            if (entry.first.get() == e)
                return &entry.second;
        return nullptr;
    };
    for (std::size_t i = 0; i < m_PassWorkers; ++i)
        for (std::size_t j = i; j < m_PassWorkers; ++j)
            for (auto &e1 : m_Workers[i]->vertexSets())
                for (auto &e2 : m_Workers[j]->vertexSets()) {
                    if (e1.first == e2.first || e1.second.empty() || e2.second.empty())
                        continue;
                    const Matrix *m1 = matrixOf(e1.first);
                    const Matrix *m2 = matrixOf(e2.first);
                    if (!m1 || !m2)
                        continue;
                    const auto *set1 = &e1.second;
                    const auto *set2 = &e2.second;
                    mp_Pool->start(QRunnable::create([this, set1, set2, m1, m2, &tested]() {
                        for (CVertexO *x : *set1)
                            for (CVertexO *y : *set2) {
                                if (isCollision())
                                    return;
                                const std::uint64_t key = pairKey(reinterpret_cast<std::uintptr_t>(x),
                                                                  reinterpret_cast<std::uintptr_t>(y));
                                if (!tested.count(key) && vertexFacesCollide(*m1, x, *m2, y)) {
                                    setCollision(true);
                                    return;
                                }
                            }
                    }));
                }
    mp_Pool->waitForDone();
}

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
