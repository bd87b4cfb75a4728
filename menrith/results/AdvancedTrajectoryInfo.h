#pragma once

#include "kernel/main/events/Event.h"
#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"

#include <memory>

namespace qel {
namespace trajectory {

/// The result of a triangle trajectory run: per accepted time step the pose of every
/// element that took part, the step's triangle and a proper-motion flag, plus the shown
/// step. Threading and ownership as TrajectoryInfo; not copyable.
class MENRITH_EXPORT AdvancedTrajectoryInfo
{
public:
    AdvancedTrajectoryInfo();
    ~AdvancedTrajectoryInfo();
    AdvancedTrajectoryInfo(const AdvancedTrajectoryInfo &) = delete;
    AdvancedTrajectoryInfo &operator=(const AdvancedTrajectoryInfo &) = delete;

    const MatrixMapList *getMatrixMapList() const { return mp_MatrixMaps.get(); }
    const DeltaMap *getDeltaMap() const { return mp_Deltas.get(); }
    const ProperMotionFlags *getIsProperMotion() const { return &m_IsProperMotion; }
    const TriangleList *getTriangles() const { return &m_Triangles; }
    double getLambda() const { return m_Lambda; }
    void setLambda(double lambda) { m_Lambda = lambda; }
    quint64 getPosition() const { return m_Position; }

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

    std::unique_ptr<MatrixMapList> mp_MatrixMaps;
    std::unique_ptr<DeltaMap> mp_Deltas;
    ProperMotionFlags m_IsProperMotion;
    TriangleList m_Triangles;
    double m_Lambda = 0.0;
    quint64 m_Position = NoPosition;
    /// Set by restorePosition, cleared by the next reapplyPosition or change of step.
    bool m_PlacedByProject = false;
};

} // namespace trajectory
} // namespace qel
