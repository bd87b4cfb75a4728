/*
 * Keeps the points, poses, flags and deltas of a run together with the shown step, and moves scene
 * elements to that step. Containers are changed under m_Lock; element moves and events come after
 * its release, because a listener may call back into this object and std::mutex is not recursive.
 * Incoming events work on the same state: step deletions shrink the lists, and a position
 * announced by another sender is taken over without moving anything.
 */
#include "menrith/results/TrajectoryInfo.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/results/ResultSteps.h"

#include <cstring>

namespace qel {
namespace trajectory {

namespace {
// The single-precision 0.01 widened to double, as results have always started.
constexpr double InitialLambda = double(0.01f);
} // namespace

TrajectoryInfo::TrajectoryInfo()
    : mp_Points(std::make_unique<PointList>()), mp_Deltas(std::make_unique<DeltaMap>()),
      mp_MatrixMaps(std::make_unique<MatrixMapList>())
{
    reInit();
    // Listeners are registered last, since an event may be delivered as soon as one is in place
    // and its handler needs the containers.
    auto *manager = qel::main::EventManager::getInstance();
    resultsteps::followStepDeletion(qel::events::collision::TIMESTEP_DELETED, this,
                                    &TrajectoryInfo::timestepDeleted);
    resultsteps::followStepDeletion(qel::events::collision::ALLTIMESTEPS_DELETED, this,
                                    &TrajectoryInfo::allTimestepsDeleted);
    manager->registerEventFunction(qel::events::trajectory::POSITION_CHANGED, this, &TrajectoryInfo::positionChanged);
}

TrajectoryInfo::~TrajectoryInfo()
{
    // The handlers hold a plain pointer to this object, so they must go before its members do. The
    // wrapped deletion handlers are registered with this object as owner too, so the one call
    // covers them.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

// Returns to the starting state without announcing it. The constructor uses it as it is; reset
// adds the event.
void TrajectoryInfo::reInit()
{
    {
        // The former handles go after the lock: a last handle deletes its element, whose
        // listeners may read this result.
        MatrixMapList oldMaps;
        DeltaMap oldDeltas;
        qel::collision::ElementHandle oldElement;
        // Locals are destroyed in reverse order, so the guard, declared last, unlocks before the
        // old containers and the old handle are destroyed. Declared above them, it would still be
        // held while elements are deleted.
        const std::lock_guard<std::mutex> lock(m_Lock);
        m_PlacedByProject = false;
        // Emptied, never replaced: a pointer handed out stays valid.
        mp_Points->clear();
        oldMaps.swap(*mp_MatrixMaps);
        oldDeltas.swap(*mp_Deltas);
        std::swap(oldElement, m_SceneElement);
        m_IsProperMotion.clear();
        m_Position = NoPosition;
    }
    m_Lambda = InitialLambda;
}

TrajectoryInfo::Snapshot TrajectoryInfo::snapshot(bool withPoses) const
{
    Snapshot copy;
    const std::lock_guard<std::mutex> lock(m_Lock);
    copy.points = *mp_Points;
    if (withPoses)
        copy.maps = *mp_MatrixMaps;
    copy.deltas = *mp_Deltas;
    copy.isProperMotion = m_IsProperMotion;
    copy.element = m_SceneElement;
    // setLambda stores without the lock, so this is simply the latest value. m_Position is written
    // only under the lock and therefore fits the points copied above.
    copy.lambda = m_Lambda;
    copy.position = m_Position;
    return copy;
}

quint64 TrajectoryInfo::stepCount() const
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    return mp_Points->size();
}

bool TrajectoryInfo::isEmpty() const
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    return mp_Points->empty() && mp_MatrixMaps->empty();
}

// Returns a handle copied under the lock, so a setSceneElement on another thread cannot swap the
// member halfway through the copy.
qel::collision::ElementHandle TrajectoryInfo::getSceneElement() const
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    return m_SceneElement;
}

void TrajectoryInfo::reset()
{
    reInit();
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

void TrajectoryInfo::setSceneElement(const qel::scene::SceneElement *element)
{
    qel::collision::ElementHandle handle(const_cast<qel::scene::SceneElement *>(element));
    const std::lock_guard<std::mutex> lock(m_Lock);
    std::swap(handle, m_SceneElement); // the former one goes after the lock
}

// A null list counts as an empty one. The conditional expression yields a copy before the
// assignment, so the list from getPoints() may be passed in as well. The scene element and
// m_Lambda are left as they are.
void TrajectoryInfo::setPoints(const PointList *points)
{
    {
        MatrixMapList oldMaps;
        DeltaMap oldDeltas;
        const std::lock_guard<std::mutex> lock(m_Lock);
        *mp_Points = points ? *points : PointList();
        oldMaps.swap(*mp_MatrixMaps);
        oldDeltas.swap(*mp_Deltas);
        m_IsProperMotion.assign(mp_Points->size(), false);
        m_Position = mp_Points->empty() ? NoPosition : 0;
    }
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

void TrajectoryInfo::setPointsAndMatricies(const PointList *points, const MatrixMapList *maps, const DeltaMap *deltas,
                                           const ProperMotionFlags *isProperMotion)
{
    // A null argument counts as size 0. Three points with null maps give 3 against 0 and end in
    // reset(), while null for all the lists passes both checks and stores an empty result. The
    // deltas are kept per element, not per step, so their size is not compared.
    const std::size_t pointCount = points ? points->size() : 0;
    const std::size_t mapCount = maps ? maps->size() : 0;
    const std::size_t flagCount = isProperMotion ? isProperMotion->size() : 0;
    if (pointCount != mapCount) {
        QEL_LOG(qel::log::Error, "Trajectory", "size of points (%u) and deque (%u) differs", unsigned(pointCount),
                unsigned(mapCount));
        reset();
        return;
    }
    if (pointCount != flagCount) {
        QEL_LOG(qel::log::Error, "Trajectory", "size of points (%u) and haspropermotion-deque (%u) differs",
                unsigned(pointCount), unsigned(flagCount));
        reset();
        return;
    }
    // Copied before the lock is taken: the caller may pass this result's own containers.
    // The former containers leave with these after the lock (see reInit).
    PointList newPoints = points ? *points : PointList();
    MatrixMapList newMaps = maps ? *maps : MatrixMapList();
    DeltaMap newDeltas = deltas ? *deltas : DeltaMap();
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        mp_Points->swap(newPoints);
        mp_MatrixMaps->swap(newMaps);
        mp_Deltas->swap(newDeltas);
        // A null pointer gets this far only when there are no points, so the else branch assigns
        // an empty list.
        if (isProperMotion)
            m_IsProperMotion = *isProperMotion;
        else
            m_IsProperMotion.assign(mp_Points->size(), false);
        // Step 0 counts as shown although no element is moved here. A following setPosition(0)
        // returns as unchanged; reapplyPosition is the call that brings the elements there.
        m_Position = mp_Points->empty() ? NoPosition : 0;
    }
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

// Copies everything a move needs, so that the caller can release the lock before it touches
// elements. NoPosition is the largest quint64 and so fails the range check like any other missing
// step. After setPoints the pose list is empty although there are points; hasPoses then becomes
// false and the point alone is used.
bool TrajectoryInfo::stepToApply(quint64 n, qel::collision::ElementHandle *element, Point *point,
                                 qel::collision::ElementMatrixMap *poses, bool *hasPoses) const
{
    if (n >= mp_Points->size() || !m_SceneElement)
        return false;
    *element = m_SceneElement;
    *point = (*mp_Points)[n];
    *hasPoses = n < mp_MatrixMaps->size();
    if (*hasPoses)
        *poses = (*mp_MatrixMaps)[n];
    return true;
}

void TrajectoryInfo::setPosition(quint64 n)
{
    qel::collision::ElementHandle element;
    Point point;
    qel::collision::ElementMatrixMap poses;
    bool hasPoses = false;
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        m_PlacedByProject = false;
        if (mp_Points->empty() || n >= mp_Points->size() || n == m_Position)
            return;
        m_Position = n;
        if (!stepToApply(n, &element, &point, &poses, &hasPoses))
            return;
    }
    // The elements move before the event fires, so listeners find them at the new step.
    applyPosition(element, point, hasPoses ? &poses : nullptr);
    firePosition();
}

bool TrajectoryInfo::restorePosition(quint64 n)
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    if (n >= mp_Points->size())
        return false;
    m_Position = n;
    m_PlacedByProject = true;
    return true;
}

void TrajectoryInfo::reapplyPosition()
{
    qel::collision::ElementHandle element;
    Point point;
    qel::collision::ElementMatrixMap poses;
    bool hasPoses = false;
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        // The flag is used up here: the first call after restorePosition returns, the second one
        // moves the elements.
        if (m_PlacedByProject) {
            m_PlacedByProject = false;
            return;
        }
        if (!stepToApply(m_Position, &element, &point, &poses, &hasPoses))
            return;
    }
    applyPosition(element, point, hasPoses ? &poses : nullptr);
}

void TrajectoryInfo::applyPosition(const qel::collision::ElementHandle &element, const Point &point,
                                   const qel::collision::ElementMatrixMap *poses)
{
    if (poses) {
        resultsteps::applyPoses(*poses);
        return;
    }
    // Without poses only the translation entries are replaced and the rest of the transform is
    // kept. The element is not null here, because stepToApply refuses a result without one.
    qel::math::Matrix<double, 4, 4> transform = element->transformMatrix();
    bool differs = false;
    // Compares bits, not values: 0.0 and -0.0 count as different, and a NaN with the same bits
    // counts as unchanged, the reverse of what == would say.
    for (int i = 0; i < 4; ++i)
        differs |= std::memcmp(&transform[12 + i], &point[i], sizeof(double)) != 0;
    if (differs) {
        for (int i = 0; i < 4; ++i)
            transform[12 + i] = point[i];
        element->setTransformMatrix(transform);
    }
}

void TrajectoryInfo::firePosition()
{
    // The event carries a pointer to a plain quint64, which m_Position, being atomic, is not.
    // positionChanged casts the data back to that type, so the two must stay alike.
    quint64 position = m_Position;
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POSITION_CHANGED, &position, this);
}

void TrajectoryInfo::positionChanged(qel::main::Event *event)
{
    // firePosition names this object as sender, and its own step is already stored by then. A step
    // from elsewhere is stored below without firing again, so two results cannot keep answering
    // each other.
    if (event->getSender() == this || !event->getData())
        return;
    const quint64 position = *static_cast<const quint64 *>(event->getData());
    const std::lock_guard<std::mutex> lock(m_Lock);
    // The NoPosition that an emptied result announces also ends here and leaves this result's step
    // alone.
    if (position >= mp_Points->size()) {
        QEL_LOG(qel::log::Warning, "Trajectory", "received position %u oversizes points", unsigned(position));
        return;
    }
    m_Position = position;
}

void TrajectoryInfo::timestepDeleted(qel::main::Event *event)
{
    if (!event->getData())
        return;
    // The collision controller announces the index as a 64-bit size.
    const quint64 index = *static_cast<const std::size_t *>(event->getData());
    bool moved = false;
    {
        qel::collision::ElementMatrixMap oldPoses; // goes after the lock (see reInit)
        const std::lock_guard<std::mutex> lock(m_Lock);
        // Takes the poses out first, so that the erase below finds an empty map at this index and
        // releases no element handle under the lock.
        if (index < mp_MatrixMaps->size())
            oldPoses.swap((*mp_MatrixMaps)[index]);
        // The lists may differ in length, as after setPoints, which leaves no poses; eraseIndex
        // ignores an index beyond the end of a list.
        resultsteps::eraseIndex(*mp_Points, index);
        resultsteps::eraseIndex(m_IsProperMotion, index);
        resultsteps::eraseIndex(*mp_MatrixMaps, index);
        const std::size_t size = mp_Points->size();
        // With five steps and step 4 shown, a deletion leaves four, so the shown step becomes 3.
        // Deleting the only step gives NoPosition. The elements are not moved here; the change is
        // only announced.
        if (m_Position >= size) {
            m_Position = size == 0 ? NoPosition : size - 1;
            moved = true;
        }
    }
    if (moved)
        firePosition();
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

// Drops every step but, unlike reInit, keeps the scene element and m_Lambda.
void TrajectoryInfo::allTimestepsDeleted(qel::main::Event *)
{
    {
        MatrixMapList oldMaps; // goes after the lock (see reInit)
        DeltaMap oldDeltas;
        const std::lock_guard<std::mutex> lock(m_Lock);
        mp_Points->clear();
        oldMaps.swap(*mp_MatrixMaps);
        oldDeltas.swap(*mp_Deltas);
        m_IsProperMotion.clear();
        // An empty result shows no step: announcing step 0 would send the collision side to a
        // step that no longer exists.
        m_Position = NoPosition;
    }
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
    firePosition();
}

void TrajectoryInfo::rescale(double factor)
{
    {
        // One lock spans all three containers, so a snapshot cannot mix old and new scale. With
        // factor 0.5 the point (10, 20, 30, 1) becomes (5, 10, 15, 1). Scene elements are not
        // moved.
        const std::lock_guard<std::mutex> lock(m_Lock);
        for (Point &point : *mp_Points) {
            // The points' products are not flushed.
            for (int i = 0; i < 3; ++i)
                point[i] *= factor;
            point[3] = 1.0;
        }
        resultsteps::rescaleMatrices(*mp_MatrixMaps, factor);
        resultsteps::rescaleDeltas(*mp_Deltas, factor);
    }
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POINTS_CHANGED, this, this);
}

bool TrajectoryInfo::areDeltasZero() const
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    return resultsteps::areDeltasZero(mp_Deltas.get());
}

} // namespace trajectory
} // namespace qel
