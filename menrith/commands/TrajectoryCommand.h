#pragma once

#include "kernel/main/commands/Command.h"
#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"
#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrObserver.h"
#include "kestovar/CollisionMaps.h"
#include "kestovar/groups/CollisionGroups.h"
#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"

#include <deque>
#include <map>
#include <set>

class QSemaphore;

namespace qel {
namespace main {
class CastClass;
class Event;
} // namespace main
namespace collision {
class CollisionHandler;
}
namespace commands {
namespace trajectory {

/// Base of the commands that move a model (or a trajectory group) step by step under
/// collision constraints: the trajectory settings, the state of one run and the geometry
/// both concrete commands share. settingsChanged runs on the thread firing
/// "SETTINGS_CHANGED"; everything else on the run's command thread.
class MENRITH_EXPORT TrajectoryCommand : public qel::main::Command
{
public:
    using Vector4 = qel::math::Vector<double, 4>;
    using Matrix4 = qel::math::Matrix<double, 4, 4>;
    using FaceSet = std::set<const qel::scene::CFaceO *>;
    using GroupsCopy = std::map<const qel::scene::SceneElement *, qel::collision::CollisionGroups::GroupList *>;

    /// The concrete command's path for one run.
    class TrajectoryInfo
    {
    public:
        virtual quint64 getResultCount() = 0;
        virtual void continueTrajectory(qel::collision::ElementHandle &element, qel::collision::CollisionHandler *handler,
                                        qel::collision::GroupBindingMap *groupMap,
                                        qel::collision::GroupBindingMap *partMap, double &lambda) = 0;
        virtual Vector4 getDirection() = 0;
        virtual Vector4 getCurrentPoint() = 0;
        virtual void addResult(Matrix4 &step) = 0;
        virtual void checkForMainVertice() = 0;

    protected:
        ~TrajectoryInfo() = default;
    };

    /// Releases the owner's collision semaphore once whenever the handler it watches has
    /// finished the groups of a pass (on the handler's thread).
    class MENRITH_EXPORT CollisionQueueObserver : public qel::util::VyrObserver
    {
    public:
        explicit CollisionQueueObserver(TrajectoryCommand *owner) : mp_Owner(owner) {}
        ~CollisionQueueObserver() override;
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        TrajectoryCommand *mp_Owner;
    };

    TrajectoryCommand(qel::main::CommandDescriptor *descriptor, qel::main::CommandGUIDescriptor *guiDescriptor);
    ~TrajectoryCommand() override;

    /// Deletes the last time step of every model of the map; a model without steps is skipped.
    static void deleteLastTimeStep(qel::collision::CollisionGroupsMap *groups);

protected:
    void settingsChanged(const qel::main::Event *event);
    virtual void reset();
    void sortGroups();
    /// Removes the subordinated faces from faces unless that would leave none.
    void checkSubordinatedFaces(FaceSet &faces);
    /// from + distance · (unit direction towards towards); towards == from gives from.
    Vector4 calculatePointBasedOnRotation(Vector4 &from, Vector4 &towards, double distance);
    /// point turned about the unit axis through centre by angle, clockwise seen from the tip.
    Vector4 rotate(qel::math::Vector<float, 3> &axis, const Vector4 &center, const Vector4 &point, double &angle);
    /// True when q lies beyond the plane through p perpendicular to the direction a → b.
    bool checkIfPointIsBehindTargetPlane(Vector4 p, Vector4 a, Vector4 b, Vector4 q);
    /// Deletes the groups of a saved time step and empties it.
    static void cleanUpCopy(GroupsCopy &copy);

    qel::math::Vector<double, 3> m_LastDeflectionAxis;
    Vector4 m_LastMainVertex;
    qel::main::CastClass *mp_PointsCastClass = nullptr;
    QSemaphore *mp_CollisionSemaphore = nullptr;
    bool m_Approximation = true;
    int m_ApproximationValue = 5;
    Matrix4 m_StartMatrix;
    Matrix4 m_StepMatrix;
    bool m_DeflectAngleLimitation = true;
    bool m_SmallestPossible = true;
    bool m_BreakFree = true;
    bool m_AllowSkipping = true;
    bool m_AllowProperMotion = false;
    bool m_AllowMoveBack = true;
    bool m_CheckOnlyAgainstOwnGroup = true;
    bool m_UseStackingForProperMotion = false;
    bool m_SignalOnFinish = true;
    int m_DegreeSteps = 5;
    int m_DegreeMax = 350;
    double m_DeflectAngleAllowed = 0.0;
    double m_UnitFactor = 1.0;
    bool m_HasPredefinedNumber = false;
    int m_PredefinedNumber = 0;
    FaceSet m_SubordinatedFaces;
    qel::collision::ElementMatrixMap m_MatrixMap;
    qel::trajectory::MatrixMapList m_MatrixMapList;
    GroupsCopy m_FirstGroupsCopy;
    qel::collision::ElementMatrixMap m_FirstMatricesCopy;
    GroupsCopy m_SecondGroupsCopy;
    qel::collision::ElementMatrixMap m_SecondMatricesCopy;
    qel::trajectory::DeltaMap m_Deltas;
    std::deque<quint64> m_ProperMotionBounds;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
