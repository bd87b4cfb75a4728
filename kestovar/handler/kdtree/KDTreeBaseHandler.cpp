/*
 * Prepares and reuses the kd-trees a collision pass queries, and opens and closes the results of
 * that pass. A derived handler calls initalizeKDTrees, which creates empty entries, then
 * buildUpKDTrees, which fills the empty or outdated ones on pool threads and waits for them; its
 * queries belong between openPassResults and closePassResults. Tree points hold raw vertex
 * addresses and the caches are keyed by raw element addresses, so entries must go before their
 * model does. Once a tree is built, the matrix stored beside it is the one its points were placed
 * with; the rebuild test and getElementPosition rely on that.
 */
#include "kestovar/handler/kdtree/KDTreeBaseHandler.h"

#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/handler/PartAccess.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/mesh/CMeshO.h"
#include "ostrel/mesh/algorithms/MeshTopology.h"

#include <QRunnable>
#include <QThreadPool>

#include <algorithm>

namespace qel {
namespace collision {
namespace handler {
namespace kdtree {

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using Vector4 = qel::math::Vector<double, 4>;

namespace {

// One source serves all handlers of the process. As a function-local static it is constructed on
// first use, so a call during static initialisation elsewhere still finds a valid, empty function.
KDTreeBaseHandler::Participants &participantSource()
{
    static KDTreeBaseHandler::Participants source;
    return source;
}


/// Puts the live vertices of the mesh, placed by m, into the tree.
void insertPoints(KDTreeType &tree, CMeshO *mesh, const qel::math::Matrix<double, 4, 4> &m)
{
    if (!mesh)
        return;
    for (CVertexO &v : mesh->vert) {
        // Deleted vertices stay in the mesh array, only flagged, until it is compacted.
        if (v.IsD())
            continue;
        // The fourth component is 1 so that the translation of m applies as well as its rotation.
        const Vector4 p = m * Vector4(v.P()[0], v.P()[1], v.P()[2], 1.0);
        // The point keeps the vertex address, so the mesh's vertex array must not be reallocated
        // while the tree is in use.
        tree.insert(KDTreePoint{p[0], p[1], p[2], &v});
    }
}

void missing(const char *what)
{
    QEL_LOG(log::Warning, "Collision", "%s", what);
}

// Runs one build on the pool and reports its end through the semaphore. The pool deletes the
// runnable after run(), the default for QRunnable.
class BuildWorker : public QRunnable
{
public:
    BuildWorker(std::function<void()> build, QSemaphore *done) : m_Build(std::move(build)), mp_Done(done) {}
    void run() override
    {
        m_Build();
        // Released last: the waiting thread may destroy the semaphore and read the tree as soon as
        // this permit arrives.
        mp_Done->release();
    }

private:
    std::function<void()> m_Build;
    QSemaphore *mp_Done;
};

} // namespace

KDTreeBaseHandler::KDTreeBaseHandler() = default;

KDTreeBaseHandler::~KDTreeBaseHandler()
{
    KDTreeBaseHandler::reset();
}

void KDTreeBaseHandler::setParticipantSource(Participants source)
{
    participantSource() = std::move(source);
}

// Gives a new model an empty tree; the next element-mode pass fills it, because buildUpKDTrees
// treats size 0 as outdated whatever matrix is stored. An element that already has a tree keeps
// it.
void KDTreeBaseHandler::addElement(ElementHandle &element)
{
    if (element && element->getTypeName() == SceneVCGModel::TypeName && !m_ElementTrees.count(element.get())) {
        ElementTree entry;
        entry.tree.reset(new KDTreeType);
        entry.matrix = element->getCompleteTransformMatrix();
        m_ElementTrees.emplace(element.get(), std::move(entry));
    }
    mp_CachedElement = ElementHandle();
    // A group tree mixes the points of several parts and cannot take in one more by itself, so
    // group mode drops everything, including the entry made above, and creates it again on demand.
    if (m_GroupMode)
        reset();
}

void KDTreeBaseHandler::removeElement(ElementHandle &element)
{
    m_ElementTrees.erase(element.get());
    // Vertices of a removed model may be reused by other memory: measured distances go.
    clearDistanceField();
    // Group trees may still hold points that refer to vertices of the removed element.
    if (m_GroupMode)
        reset();
}

// Drops all trees but keeps m_GroupMode and the build counter, so the next pass in the same mode
// starts from empty maps and creates what it needs.
void KDTreeBaseHandler::reset()
{
    CollisionHandler::reset();
    mp_CachedElement = ElementHandle();
    m_GroupTrees.clear();
    m_ElementTrees.clear();
    m_VertexRanges.clear();
}

// Verifies that each partner in the map has its tree. One gap discards the whole cache instead of
// patching it; the return right after reset() is due to the maps then being empty, which leaves
// nothing to check.
void KDTreeBaseHandler::checkPrerequisites(ElementHandle &model, GroupBindingMap &map)
{
    for (auto &entry : map) {
        if (entry.first == model)
            continue;
        if (m_GroupMode) {
            if (!m_GroupTrees.count(entry.first.get())) {
                reset();
                return;
            }
        } else if (entry.second) {
            for (const ElementHandle &part : *entry.second)
                if (!m_ElementTrees.count(part.get())) {
                    reset();
                    return;
                }
        }
    }
}

// The tree stays owned by the map, so the pointer is valid only until the entry is erased or the
// caches are reset.
KDTreeType *KDTreeBaseHandler::groupTree(const SceneElement *key) const
{
    auto found = m_GroupTrees.find(key);
    return found == m_GroupTrees.end() ? nullptr : found->second.tree.get();
}

KDTreeType *KDTreeBaseHandler::elementTree(const SceneElement *element) const
{
    auto found = m_ElementTrees.find(element);
    return found == m_ElementTrees.end() ? nullptr : found->second.tree.get();
}

// Creates missing entries without inserting a single point; buildUpKDTrees must follow before
// anything is looked up. The flag groups selects the mode that the other methods then read from
// m_GroupMode.
void KDTreeBaseHandler::initalizeKDTrees(ElementHandle &model, GroupBindingMap &second, ElementMatrixMap &matrices,
                                         bool groups)
{
    // What a pass needs is made on demand: the entries of the elements that are not
    // under test this time (the moved element changes between passes) are added to
    // those kept from earlier passes.
    if (groups != m_GroupMode) {
        // Ranges are appended only when a group tree is created, so both containers must be
        // cleared together; otherwise recreated groups would add their ranges a second time.
        m_GroupTrees.clear();
        m_VertexRanges.clear();
    }
    m_GroupMode = groups;
    if (!groups) {
        std::list<ElementHandle> participants;
        if (participantSource()) {
            participants = participantSource()();
        } else {
            for (auto &entry : second)
                if (entry.second)
                    for (const ElementHandle &part : *entry.second)
                        participants.push_back(part);
        }
        for (const ElementHandle &e : participants) {
            if (!e || e->getTypeName() != SceneVCGModel::TypeName || m_ElementTrees.count(e.get()))
                continue;
            const Matrix *m = partMatrix(matrices, e);
            if (!m) {
                missing("scene element not found in matrixmap");
                continue;
            }
            ElementTree entry;
            entry.tree.reset(new KDTreeType);
            // This matrix does not mark the tree as current: it is still empty, and that alone
            // triggers its first build.
            entry.matrix = *m;
            m_ElementTrees.emplace(e.get(), std::move(entry));
        }
        return;
    }
    bool added = false;
    for (auto &entry : second) {
        // The moved model gets no tree under its own key, since its vertices are the ones being
        // looked up. Groups that already have a tree also have their ranges in the deque.
        if (entry.first == model || !entry.second || m_GroupTrees.count(entry.first.get()))
            continue;
        added = true;
        GroupTree group;
        group.tree.reset(new KDTreeType);
        for (const ElementHandle &part : *entry.second) {
            const Matrix *m = partMatrix(matrices, part);
            if (!m) {
                missing("scene element not found in matrixmap");
                continue;
            }
            group.positions[part.get()] = *m;
            // The range stores the address one past the mesh's last vertex. findSceneElement works
            // with these ends alone, so no start is kept.
            if (const CMeshO *mesh = partMesh(part.get()))
                m_VertexRanges.push_back({mesh->vert.data() + mesh->vert.size(), part});
        }
        m_GroupTrees.emplace(entry.first.get(), std::move(group));
    }
    if (!added)
        return;
    // The binary search in findSceneElement needs ascending ends. New ranges were appended behind
    // sorted ones, so the whole deque is sorted again.
    std::sort(m_VertexRanges.begin(), m_VertexRanges.end(),
              [](const VertexRange &a, const VertexRange &b) { return a.end < b.end; });
}

// Queues one build and counts it in two places: started tells the current pass how many permits to
// wait for, m_BuildsStarted runs on across passes. Only the calling thread touches either counter.
void KDTreeBaseHandler::startBuild(QSemaphore *done, int &started, std::function<void()> build)
{
    ++started;
    ++m_BuildsStarted;
    QThreadPool::globalInstance()->start(new BuildWorker(std::move(build), done));
}

// Compares the current matrices with those each tree was built from and rebuilds only where they
// differ or the tree is empty. It returns after all started builds have ended, so the trees can
// then be read without locks.
void KDTreeBaseHandler::buildUpKDTrees(ElementHandle &model, GroupBindingMap &second, GroupBindingMap &first,
                                       ElementMatrixMap &matrices)
{
    emit textUpdate(QStringLiteral("building kdtrees"));
    QSemaphore done(0);
    int started = 0;
    // Whatever happens below, the started builds finish before the semaphore goes.
    struct Join
    {
        QSemaphore &done;
        int &started;
        // The count is read through the reference at scope exit, so it includes builds started
        // after join was made: three changed groups mean acquire(3). Being declared after done and
        // started, join is destroyed before them.
        ~Join() { done.acquire(started); }
    } join{done, started};

    if (m_GroupMode) {
        for (auto &entry : second) {
            if (entry.first == model || !entry.second)
                continue;
            auto found = m_GroupTrees.find(entry.first.get());
            if (found == m_GroupTrees.end()) {
                missing("scene element not found in kdtreemap");
                return;
            }
            GroupTree &group = found->second;
            // Reading the size here is no race: builds of earlier passes were joined, and this
            // group's build is started further down.
            bool changed = group.tree->size() == 0;
            for (const ElementHandle &part : *entry.second) {
                const Matrix *m = partMatrix(matrices, part);
                // A part without a matrix is never recorded in positions on a rebuild. Without
                // this skip the lookup below would miss it and rebuild the tree on every pass.
                if (!m)
                    continue;
                auto stored = group.positions.find(part.get());
                if (stored == group.positions.end() || stored->second != *m) {
                    changed = true;
                    break;
                }
            }
            if (!changed)
                continue;
            // Every part's current matrix is recorded, not just the first changed one, so
            // the next pass compares against what the tree really holds.
            group.positions.clear();
            // The task gets its own list of mesh pointers and matrices, so the worker does not
            // read the maps while this loop goes on using them.
            std::vector<std::pair<CMeshO *, Matrix>> parts;
            for (const ElementHandle &part : *entry.second) {
                const Matrix *m = partMatrix(matrices, part);
                if (!m) {
                    QEL_LOG(log::Warning, "Collision", "no matrix for part %s - left out of its kd-tree",
                            qPrintable(part->getName()));
                    continue;
                }
                group.positions[part.get()] = *m;
                parts.emplace_back(partMesh(part.get()), *m);
            }
            KDTreeType *tree = group.tree.get();
            // The raw tree pointer stays valid because join waits before the caller can reset the
            // map. Each task writes a different group's tree, so no lock is needed.
            startBuild(&done, started, [tree, parts]() {
                tree->clear();
                for (const auto &p : parts)
                    insertPoints(*tree, p.first, p.second);
                // Balancing comes after the last insertion, since points inserted one by one can
                // leave the tree lopsided and lookups slow.
                tree->optimise();
            });
        }
        return;
    }

    auto own = second.find(model);
    if (own == second.end() || !own->second) {
        missing("scene element not found in elementToVCG map");
        return;
    }
    for (auto &entry : first) {
        // Parts of the moved model are the querying side and need no tree refresh.
        if (own->second->count(entry.first))
            continue;
        auto found = m_ElementTrees.find(entry.first.get());
        if (found == m_ElementTrees.end()) {
            missing("scene element not found in kdtreemap");
            return;
        }
        const Matrix *m = partMatrix(matrices, entry.first);
        if (!m) {
            missing("scene element not found in matrixmap");
            return;
        }
        ElementTree &tree = found->second;
        // A partner that has not moved since its last build is skipped, so a pass in which one of
        // ten partners moved starts one build.
        if (tree.tree->size() != 0 && tree.matrix == *m)
            continue;
        // Set before the build has run, which is sound because the method does not return until
        // the build is done.
        tree.matrix = *m;
        KDTreeType *target = tree.tree.get();
        CMeshO *mesh = partMesh(entry.first.get());
        const Matrix placement = *m;
        startBuild(&done, started, [target, mesh, placement]() {
            target->clear();
            insertPoints(*target, mesh, placement);
            target->optimise();
        });
    }
}

// Must run before the first query of a pass, as it clears what the queries fill. The returned
// method is to be handed to closePassResults unchanged, so that both ends treat the pass alike
// even if the setting changes in between.
CollisionHandler::CollisionMethod KDTreeBaseHandler::openPassResults(GroupBindingMap &first, CollisionGroupsMap *groups)
{
    const CollisionMethod method = getMethod();
    // A pass reports the distances of its own pose, never those of an earlier, deeper one.
    clearDistanceField();
    switch (method) {
    case GlobalGroups:
        automateCollisionGroupCalculation(first, groups);
        break;
    case FaceMap:
        setGroupsTarget(nullptr);
        getModelFaceMap().clear();
        break;
    case FirstContact:
    case ContactHint:
        // Clears the flag so that a hit from an earlier pass is not taken for one of this pass.
        setCollision(false);
        break;
    }
    return method;
}

// Call it after the last worker has delivered its results. FirstContact and ContactHint collect
// nothing that needs finishing.
void KDTreeBaseHandler::closePassResults(CollisionMethod method)
{
    if (method == GlobalGroups) {
        stopOneTimePassCollisionGroupCalculation();
        distributeDistanceValues();
    } else if (method == FaceMap) {
        processVertexMapToModelFaceMap();
    }
}

// Finds the part by address: the first range whose end lies above v. With ends at 100, 200 and
// 300, address 150 gives the second part, and 200, one past its last vertex, gives the third.
// Starts are not compared, so v must come from a mesh in the ranges.
ElementHandle KDTreeBaseHandler::findSceneElement(const CVertexO *v) const
{
    if (m_VertexRanges.empty()) {
        QEL_LOG(log::Error, "Collision", "the vertex deque is not filled - but used");
        return ElementHandle();
    }
    if (v >= m_VertexRanges.back().end) {
        QEL_LOG(log::Error, "Collision", "the vertex has a higher adress than any used model");
        return ElementHandle();
    }
    if (m_VertexRanges.size() == 1)
        return m_VertexRanges.front().part;
    auto found = std::upper_bound(m_VertexRanges.begin(), m_VertexRanges.end(), v,
                                  [](const CVertexO *vertex, const VertexRange &r) { return vertex < r.end; });
    if (found == m_VertexRanges.end()) {
        QEL_LOG(log::Error, "Collision", "vertex could not be identified");
        return ElementHandle();
    }
    return found->part;
}

// The pointer leads into the cache and is valid until the next rebuild or reset. Group mode
// searches the groups in turn, since positions are stored per group.
const KDTreeBaseHandler::Matrix *KDTreeBaseHandler::getElementPosition(const SceneElement *element) const
{
    if (m_GroupMode) {
        for (const auto &entry : m_GroupTrees) {
            auto found = entry.second.positions.find(element);
            if (found != entry.second.positions.end())
                return &found->second;
        }
        missing("scene element not found in positionmap");
        return nullptr;
    }
    auto found = m_ElementTrees.find(element);
    if (found == m_ElementTrees.end()) {
        missing("scene element not found in kdtreemap");
        return nullptr;
    }
    return &found->second.matrix;
}

// Tests the faces around a against those around b, up to 36 pairs for six faces each. A vertex
// without faces yields false.
bool KDTreeBaseHandler::vertexFacesCollide(const Matrix &ma, CVertexO *a, const Matrix &mb, CVertexO *b)
{
    bool collide = false;
    qel::scene::mesh::forEachFaceAroundVertex(*a, [&](CFaceO &fa, int) {
        // The visitor cannot leave the iteration early, so after a hit the remaining visits return
        // at once.
        if (collide)
            return;
        qel::scene::mesh::forEachFaceAroundVertex(*b, [&](CFaceO &fb, int) {
            if (!collide && CollisionGroup::faceCollides(&fa, &fb, ma, mb))
                collide = true;
        });
    });
    return collide;
}

bool KDTreeBaseHandler::vertexFacesCollide(const Matrix &ma, CVertexO *a, CVertexO *b)
{
    const Matrix *mb = getElementPosition(b->owner());
    return mb ? vertexFacesCollide(ma, a, *mb, b) : false;
}

// Gives the same key for both orders: 2 and 3 make (3 << 4) | 2 = 50 either way. For values below
// 16 the two halves do not overlap.
std::uint64_t KDTreeBaseHandler::pairKey(std::uint64_t a, std::uint64_t b)
{
    return (std::max(a, b) << 4) | std::min(a, b);
}

// Stores one worker's result under its index, growing both arrays together. Worker 3 on empty
// arrays makes four slots, the first three holding null and 0.
void KDTreeBaseHandler::setWorkerResult(void *pointer, std::uint64_t value, int worker)
{
    // Checked before the casts below, which would turn a negative index into a huge size.
    if (worker < 0)
        return;
    if (m_WorkerPointers.size() <= std::size_t(worker)) {
        m_WorkerPointers.resize(std::size_t(worker) + 1, nullptr);
        m_WorkerValues.resize(std::size_t(worker) + 1, 0);
    }
    m_WorkerPointers[std::size_t(worker)] = pointer;
    m_WorkerValues[std::size_t(worker)] = value;
}

} // namespace kdtree
} // namespace handler
} // namespace collision
} // namespace qel
