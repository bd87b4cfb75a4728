#pragma once

#include "kernel/main/events/Event.h"
#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace qel {
namespace trajectory {

/// The result of a simple trajectory run: per accepted time step the position of the moved
/// model, the pose of every element that took part and a proper-motion flag, plus the
/// current (shown) step. Follows the collision results: a deleted collision time step is
/// dropped here too, on the application thread (the deleting thread waits for it).
///
/// Threads: any thread changes it (a run's result and step deletions on the application
/// thread, a model added on the adding thread resets it, a pass moves the shown step) while
/// others read it (the path window on the application thread, a save on a command thread).
/// Its data is held under a small lock of its own, taken only to copy or change the
/// containers, never while elements move or events run: readers on other threads use
/// snapshot() and stepCount(); the shown step and the step width are atomic. The pointer
/// getters are only for the thread that alone can change the result (a test's own
/// thread): the lists they point into change under them otherwise.
/// Not copyable (it owns its containers and listens to events as itself).
class MENRITH_EXPORT TrajectoryInfo
{
public:
    TrajectoryInfo();
    ~TrajectoryInfo();
    TrajectoryInfo(const TrajectoryInfo &) = delete;
    TrajectoryInfo &operator=(const TrajectoryInfo &) = delete;

    /// A copy of the whole result, consistent in itself (taken under the result's lock).
    struct Snapshot
    {
        PointList points;
        MatrixMapList maps; ///< left empty when taken without poses
        DeltaMap deltas;
        ProperMotionFlags isProperMotion;
        qel::collision::ElementHandle element;
        double lambda = 0.0;
        quint64 position = NoPosition;
    };
    /// Any thread. withPoses false leaves out the per-step poses (the larger part).
    Snapshot snapshot(bool withPoses = true) const;
    /// The number of time steps (points); any thread.
    quint64 stepCount() const;
    /// No points and no poses; any thread.
    bool isEmpty() const;

    const PointList *getPoints() const { return mp_Points.get(); }
    const MatrixMapList *getMatrixMapList() const { return mp_MatrixMaps.get(); }
    const DeltaMap *getDeltaMap() const { return mp_Deltas.get(); }
    const ProperMotionFlags *getIsProperMotion() const { return &m_IsProperMotion; }
    double getLambda() const { return m_Lambda.load(); }
    void setLambda(double lambda) { m_Lambda.store(lambda); }
    /// The shown step; NoPosition after a reset (an empty result has no step whatever this says).
    quint64 getPosition() const { return m_Position.load(); }
    qel::collision::ElementHandle getSceneElement() const;
    void setSceneElement(const qel::scene::SceneElement *element);

    /// New points with one false flag each and no poses; position 0, or none when empty.
    void setPoints(const PointList *points);
    /// A complete result. Sizes that differ are logged and leave the result empty.
    void setPointsAndMatricies(const PointList *points, const MatrixMapList *maps, const DeltaMap *deltas,
                               const ProperMotionFlags *isProperMotion);
    /// Shows step n: moves the elements to their poses of that step (or the moved element to
    /// the step's point when the step has no poses). Out of range or unchanged: nothing.
    void setPosition(quint64 n);
    /// Moves the elements to the shown step again (after a load the result already holds
    /// that step while the elements may stand elsewhere); announces nothing. After
    /// restorePosition it moves nothing once: the project placed the elements itself.
    void reapplyPosition();
    /// The step a project stored as shown when it was saved: taken as the shown step
    /// without moving anything, since the project's own matrices put the elements there
    /// (exactly, where the step's poses might differ in the last bit). False, and nothing
    /// changed, when the result has no such step.
    bool restorePosition(quint64 n);
    void rescale(double factor);
    void reset();
    bool areDeltasZero() const;

private:
    void reInit();
    void timestepDeleted(qel::main::Event *event);
    void allTimestepsDeleted(qel::main::Event *event);
    void positionChanged(qel::main::Event *event);
    void firePosition();
    /// Moves element to point, or the elements to poses when given (outside the lock).
    static void applyPosition(const qel::collision::ElementHandle &element, const Point &point,
                              const qel::collision::ElementMatrixMap *poses);
    /// Under the lock: what showing step n needs; false when n is not a step or there is no element.
    bool stepToApply(quint64 n, qel::collision::ElementHandle *element, Point *point,
                     qel::collision::ElementMatrixMap *poses, bool *hasPoses) const;

    /// Guards the containers, the element and m_PlacedByProject; held to copy or change
    /// them only (no event, no element moved, no other lock taken under it).
    mutable std::mutex m_Lock;
    std::unique_ptr<PointList> mp_Points;
    std::unique_ptr<DeltaMap> mp_Deltas;
    std::unique_ptr<MatrixMapList> mp_MatrixMaps;
    ProperMotionFlags m_IsProperMotion;
    qel::collision::ElementHandle m_SceneElement;
    std::atomic<double> m_Lambda{0.0};
    std::atomic<quint64> m_Position{NoPosition};
    /// Set by restorePosition, cleared by the next reapplyPosition or change of step.
    bool m_PlacedByProject = false;
};

} // namespace trajectory
} // namespace qel
