/*
 * Keeps the advanced result: per step a map of element poses, a triangle and a motion flag, and
 * beside them the deltas, lambda and the step shown. Steps arrive through
 * setTrianglesAndMatrices() and leave through the collision deletion events; the lists are indexed
 * by the same step number and have to shrink together. m_Lock guards the step lists, the deltas
 * and changes of the position. Methods change them under the lock, release it, and only then move
 * elements or fire events, since a receiver may call back into a locking method and the mutex is
 * not recursive.
 */
#include "menrith/results/AdvancedTrajectoryInfo.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kestovar/CollisionEvents.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/results/ResultSteps.h"

namespace qel {
namespace trajectory {

namespace {
// The single-precision 0.01 widened, about 0.00999999977648, so it does not compare equal to the
// double literal 0.01.
constexpr double InitialLambda = double(0.01f);
}

AdvancedTrajectoryInfo::AdvancedTrajectoryInfo()
    : mp_MatrixMaps(std::make_unique<MatrixMapList>()), mp_Deltas(std::make_unique<DeltaMap>())
{
    // Needs the two containers made above, since it swaps their contents. It comes before the
    // registrations so that a handler meets an initialised object.
    reInit();
    auto *manager = qel::main::EventManager::getInstance();
    resultsteps::followStepDeletion(qel::events::collision::TIMESTEP_DELETED, this,
                                    &AdvancedTrajectoryInfo::timestepDeleted);
    resultsteps::followStepDeletion(qel::events::collision::ALLTIMESTEPS_DELETED, this,
                                    &AdvancedTrajectoryInfo::allTimestepsDeleted);
    manager->registerEventFunction(qel::events::trajectory::ADVANCEDPOSITION_CHANGED, this,
                                   &AdvancedTrajectoryInfo::positionChanged);
}

AdvancedTrajectoryInfo::~AdvancedTrajectoryInfo()
{
    // The handlers are registered with this pointer; one left behind would be called on a
    // destroyed object.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

// Fires no event, which lets the constructor use it; reset() adds the notification.
void AdvancedTrajectoryInfo::reInit()
{
    {
        // The former handles go after the lock (see TrajectoryInfo::reInit).
        MatrixMapList oldMaps;
        // Locals are destroyed in reverse order, so containers declared before the guard release
        // their contents after the mutex is free.
        DeltaMap oldDeltas;
        const std::lock_guard<std::mutex> lock(m_Lock);
        m_PlacedByProject = false;
        // Emptied, never replaced: a pointer handed out stays valid.
        oldMaps.swap(*mp_MatrixMaps);
        oldDeltas.swap(*mp_Deltas);
        m_Triangles.clear();
        m_IsProperMotion.clear();
        m_Position = NoPosition;
    }
    m_Lambda = InitialLambda;
}

// One lock covers all the copies, so the parts belong to the same state. Without withPoses the
// maps stay empty and their copying is saved.
AdvancedTrajectoryInfo::Snapshot AdvancedTrajectoryInfo::snapshot(bool withPoses) const
{
    Snapshot copy;
    const std::lock_guard<std::mutex> lock(m_Lock);
    copy.triangles = m_Triangles;
    if (withPoses)
        copy.maps = *mp_MatrixMaps;
    copy.deltas = *mp_Deltas;
    copy.isProperMotion = m_IsProperMotion;
    copy.lambda = m_Lambda;
    copy.position = m_Position;
    return copy;
}

quint64 AdvancedTrajectoryInfo::stepCount() const
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    // Triangles are counted here, whereas positions are checked against the number of pose maps.
    return m_Triangles.size();
}

bool AdvancedTrajectoryInfo::isEmpty() const
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    return m_Triangles.empty() && mp_MatrixMaps->empty();
}

void AdvancedTrajectoryInfo::reset()
{
    reInit();
    firePoints();
}

void AdvancedTrajectoryInfo::firePoints()
{
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::ADVANCEDPOINTS_CHANGED, this, this);
}

// The data is a pointer to quint64, the type positionChanged() casts back to; the sender lets that
// handler ignore this object's own event.
void AdvancedTrajectoryInfo::firePosition()
{
    quint64 position = m_Position;
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::ADVANCEDPOSITION_CHANGED, &position,
                                                      this);
}

// A null list counts as an empty one, except that null deltas keep the former ones. The position
// becomes 0 when there are maps, but no element is moved and no position event is fired.
void AdvancedTrajectoryInfo::setTrianglesAndMatrices(const TriangleList *triangles, const MatrixMapList *maps,
                                                     const DeltaMap *deltas, const ProperMotionFlags *isProperMotion)
{
    // Copied before the lock is taken: the caller may pass this result's own containers.
    // The former containers leave with these after the lock (see TrajectoryInfo::reInit).
    MatrixMapList newMaps = maps ? *maps : MatrixMapList();
    TriangleList newTriangles = triangles ? *triangles : TriangleList();
    ProperMotionFlags newFlags = isProperMotion ? *isProperMotion : ProperMotionFlags();
    std::unique_ptr<DeltaMap> newDeltas;
    if (deltas)
        newDeltas = std::make_unique<DeltaMap>(*deltas);
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        mp_MatrixMaps->swap(newMaps);
        m_Triangles.swap(newTriangles);
        m_Position = mp_MatrixMaps->empty() ? NoPosition : 0;
        // Without deltas the former ones stay, as they always did.
        if (newDeltas)
            mp_Deltas->swap(*newDeltas);
        m_IsProperMotion.swap(newFlags);
    }
    firePoints();
}

void AdvancedTrajectoryInfo::setTrianglesAndMatrices(const std::deque<qel::math::Matrix<double, 4, 4>> *matrices,
                                                     const TriangleList *triangles,
                                                     const qel::collision::ElementHandle &element)
{
    MatrixMapList maps;
    if (matrices)
        for (const auto &matrix : *matrices)
            maps.push_back(qel::collision::ElementMatrixMap{{element, matrix}});
    // Empty but not null: the former deltas are replaced by none. Three matrices give three maps
    // of one element each and three false flags.
    const DeltaMap deltas;
    const ProperMotionFlags flags(maps.size(), false);
    setTrianglesAndMatrices(triangles, &maps, &deltas, &flags);
}

void AdvancedTrajectoryInfo::setPosition(quint64 n)
{
    qel::collision::ElementMatrixMap poses;
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        // Cleared before the early return, so even a request for the step already shown makes the
        // next reapplyPosition() place the elements.
        m_PlacedByProject = false;
        // With 5 maps and position 2, a request for 2 or 5 changes nothing further, while 4 moves
        // the elements and fires the event.
        if (mp_MatrixMaps->empty() || n >= mp_MatrixMaps->size() || n == m_Position)
            return;
        m_Position = n;
        poses = (*mp_MatrixMaps)[n];
    }
    // The elements move outside the lock: readers never wait for a transform.
    resultsteps::applyPoses(poses);
    firePosition();
}

// Takes over the number only: no element moves and no event is fired. The flag makes the next
// reapplyPosition() leave the elements where they are. An empty result refuses any n.
bool AdvancedTrajectoryInfo::restorePosition(quint64 n)
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    if (n >= mp_MatrixMaps->size())
        return false;
    m_Position = n;
    m_PlacedByProject = true;
    return true;
}

void AdvancedTrajectoryInfo::reapplyPosition()
{
    qel::collision::ElementMatrixMap poses;
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        // The flag counts once: the first call after restorePosition() does nothing, the second
        // applies the poses.
        if (m_PlacedByProject) {
            m_PlacedByProject = false;
            return;
        }
        // Without maps the size is 0, so this also covers a result that shows no step.
        if (m_Position >= mp_MatrixMaps->size())
            return;
        poses = (*mp_MatrixMaps)[m_Position];
    }
    resultsteps::applyPoses(poses);
}

// Follows a step chosen elsewhere by storing its number. Neither poses nor a further event follow,
// so two results cannot answer each other endlessly.
void AdvancedTrajectoryInfo::positionChanged(qel::main::Event *event)
{
    if (event->getSender() == this || !event->getData())
        return;
    const quint64 position = *static_cast<const quint64 *>(event->getData());
    const std::lock_guard<std::mutex> lock(m_Lock);
    if (position >= mp_MatrixMaps->size()) {
        QEL_LOG(qel::log::Warning, "Trajectory", "received position %u oversizes points", unsigned(position));
        return;
    }
    m_Position = position;
}

void AdvancedTrajectoryInfo::timestepDeleted(qel::main::Event *event)
{
    if (!event->getData())
        return;
    const quint64 index = *static_cast<const std::size_t *>(event->getData());
    bool moved = false;
    {
        qel::collision::ElementMatrixMap oldPoses; // goes after the lock (see TrajectoryInfo::reInit)
        const std::lock_guard<std::mutex> lock(m_Lock);
        if (index < mp_MatrixMaps->size()) {
            // Swapped out first, so that the erased entry is already empty and its handles are not
            // released under the lock.
            oldPoses.swap((*mp_MatrixMaps)[index]);
            resultsteps::eraseIndex(*mp_MatrixMaps, index);
            resultsteps::eraseIndex(m_Triangles, index);
            resultsteps::eraseIndex(m_IsProperMotion, index);
        }
        const std::size_t size = mp_MatrixMaps->size();
        // Of 5 steps with the last shown (position 4), deleting that one leaves 4 and the position
        // becomes 3. Deleting the only step gives NoPosition.
        if (m_Position >= size) {
            m_Position = size == 0 ? NoPosition : size - 1;
            moved = true;
        }
    }
    if (moved)
        firePosition();
    firePoints();
}

// Empties the containers as reInit() does, but keeps lambda and notifies the listeners of both
// points and position.
void AdvancedTrajectoryInfo::allTimestepsDeleted(qel::main::Event *)
{
    {
        MatrixMapList oldMaps; // goes after the lock (see TrajectoryInfo::reInit)
        DeltaMap oldDeltas;
        const std::lock_guard<std::mutex> lock(m_Lock);
        m_Triangles.clear();
        oldMaps.swap(*mp_MatrixMaps);
        oldDeltas.swap(*mp_Deltas);
        m_IsProperMotion.clear();
        // An empty result shows no step (see TrajectoryInfo::allTimestepsDeleted).
        m_Position = NoPosition;
    }
    firePoints();
    firePosition();
}

void AdvancedTrajectoryInfo::rescale(double factor)
{
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Triangles.empty())
            return;
        for (TriangleMatrix &triangle : m_Triangles)
            for (int column = 0; column < 3; ++column) {
                // The point is a local copy of one corner, so it has to be written back with
                // setColumn().
                Point point = triangle.getColumn(column);
                resultsteps::rescalePoint(point, factor);
                triangle.setColumn(column, point);
            }
        // Poses and deltas are rescaled under the same lock as the triangles, so a snapshot never
        // mixes two scales.
        resultsteps::rescaleMatrices(*mp_MatrixMaps, factor);
        resultsteps::rescaleDeltas(*mp_Deltas, factor);
    }
    firePoints();
}

bool AdvancedTrajectoryInfo::areDeltasZero() const
{
    const std::lock_guard<std::mutex> lock(m_Lock);
    return resultsteps::areDeltasZero(mp_Deltas.get());
}

} // namespace trajectory
} // namespace qel
