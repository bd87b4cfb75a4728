#pragma once

#include "kernel/main/events/Event.h"
#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace qel {
namespace trajectory {

/// The result of a triangle trajectory run: per accepted time step the pose of every
/// element that took part, the step's triangle and a proper-motion flag, plus the shown
/// step. Threads, lock and ownership as TrajectoryInfo (readers on other threads use
/// snapshot() and stepCount()); not copyable.
class MENRITH_EXPORT AdvancedTrajectoryInfo
{
public:
    AdvancedTrajectoryInfo();
    ~AdvancedTrajectoryInfo();
    AdvancedTrajectoryInfo(const AdvancedTrajectoryInfo &) = delete;
    AdvancedTrajectoryInfo &operator=(const AdvancedTrajectoryInfo &) = delete;

    /// A copy of the whole result, consistent in itself (taken under the result's lock).
    struct Snapshot
    {
        TriangleList triangles;
        MatrixMapList maps; ///< left empty when taken without poses
        DeltaMap deltas;
        ProperMotionFlags isProperMotion;
        double lambda = 0.0;
        quint64 position = NoPosition;
    };
    /// Any thread. withPoses false leaves out the per-step poses (the larger part).
    Snapshot snapshot(bool withPoses = true) const;
    /// The number of time steps (triangles); any thread.
    quint64 stepCount() const;
    /// No triangles and no poses; any thread.
    bool isEmpty() const;

    /// Only for the thread that alone can change the result (see TrajectoryInfo).
    const MatrixMapList *getMatrixMapList() const { return mp_MatrixMaps.get(); }
    const DeltaMap *getDeltaMap() const { return mp_Deltas.get(); }
    const ProperMotionFlags *getIsProperMotion() const { return &m_IsProperMotion; }
    const TriangleList *getTriangles() const { return &m_Triangles; }
    double getLambda() const { return m_Lambda.load(); }
    void setLambda(double lambda) { m_Lambda.store(lambda); }
    quint64 getPosition() const { return m_Position.load(); }

    void setTrianglesAndMatrices(const TriangleList *triangles, const MatrixMapList *maps, const DeltaMap *deltas,
                                 const ProperMotionFlags *isProperMotion);
    /// The form older project files are read with: one pose of one element per step.
    void setTrianglesAndMatrices(const std::deque<qel::math::Matrix<double, 4, 4>> *matrices,
                                 const TriangleList *triangles, const qel::collision::ElementHandle &element);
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
    /// Nothing at all when there are no triangles.
    void rescale(double factor);
    void reset();
    bool areDeltasZero() const;

private:
    void reInit();
    void timestepDeleted(qel::main::Event *event);
    void allTimestepsDeleted(qel::main::Event *event);
    void positionChanged(qel::main::Event *event);
    void firePosition();
    void firePoints();

    /// Guards the containers and m_PlacedByProject, as in TrajectoryInfo.
    mutable std::mutex m_Lock;
    std::unique_ptr<MatrixMapList> mp_MatrixMaps;
    std::unique_ptr<DeltaMap> mp_Deltas;
    ProperMotionFlags m_IsProperMotion;
    TriangleList m_Triangles;
    std::atomic<double> m_Lambda{0.0};
    std::atomic<quint64> m_Position{NoPosition};
    /// Set by restorePosition, cleared by the next reapplyPosition or change of step.
    bool m_PlacedByProject = false;
};

} // namespace trajectory
} // namespace qel
