#pragma once

#include "kernel/main/events/Event.h"
#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"

#include <memory>

namespace qel {
namespace trajectory {

/// The result of a simple trajectory run: per accepted time step the position of the moved
/// model, the pose of every element that took part and a proper-motion flag, plus the
/// current (shown) step. Follows the collision results: a deleted collision time step is
/// dropped here too, on the application thread (the deleting thread waits for it). Not
/// locked: read and written on the application thread (a finished run's result is handed
/// over there); setPosition moves scene elements and runs where transforms may change.
/// Not copyable (it owns its containers and listens to events as itself).
class MENRITH_EXPORT TrajectoryInfo
{
public:
    TrajectoryInfo();
    ~TrajectoryInfo();
    TrajectoryInfo(const TrajectoryInfo &) = delete;
    TrajectoryInfo &operator=(const TrajectoryInfo &) = delete;

    const PointList *getPoints() const { return mp_Points.get(); }
    const MatrixMapList *getMatrixMapList() const { return mp_MatrixMaps.get(); }
    const DeltaMap *getDeltaMap() const { return mp_Deltas.get(); }
    const ProperMotionFlags *getIsProperMotion() const { return &m_IsProperMotion; }
    double getLambda() const { return m_Lambda; }
    void setLambda(double lambda) { m_Lambda = lambda; }
    /// The shown step; NoPosition after a reset (an empty result has no step whatever this says).
    quint64 getPosition() const { return m_Position; }
    qel::collision::ElementHandle getSceneElement() const { return m_SceneElement; }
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
    /// Moves the elements to step m_Position (valid, with an element).
    void applyPosition();

    std::unique_ptr<PointList> mp_Points;
    std::unique_ptr<DeltaMap> mp_Deltas;
    std::unique_ptr<MatrixMapList> mp_MatrixMaps;
    ProperMotionFlags m_IsProperMotion;
    qel::collision::ElementHandle m_SceneElement;
    double m_Lambda = 0.0;
    quint64 m_Position = NoPosition;
    /// Set by restorePosition, cleared by the next reapplyPosition or change of step.
    bool m_PlacedByProject = false;
};

} // namespace trajectory
} // namespace qel
