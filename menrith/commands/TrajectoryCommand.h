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
#include <functional>
#include <map>
#include <set>

class QSemaphore;

namespace qel {
namespace main {
class AbstractParameter;
class CastClass;
class Event;
} // namespace main
namespace collision {
class CollisionHandler;
}
namespace commands {
namespace trajectory {

class RunTearDown;
class TestAnswers;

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

    /// What every run steps with: the moved unit, the binding maps (part map and group map),
    /// the chosen handler and the collision controller's results. Owned by the run's execute.
    struct RunFrame
    {
        qel::collision::ElementHandle element;
        qel::collision::GroupBindingMap partMap;
        qel::collision::GroupBindingMap groupMap;
        qel::collision::CollisionHandler *handler = nullptr;
        qel::collision::CollisionGroupsMap *groups = nullptr;
    };

    TrajectoryCommand(qel::main::CommandDescriptor *descriptor, qel::main::CommandGUIDescriptor *guiDescriptor);
    ~TrajectoryCommand() override;

    /// Deletes the last time step of every model of the map; a model without steps is skipped.
    static void deleteLastTimeStep(qel::collision::CollisionGroupsMap *groups);
    /// Builds the binding maps that test member m of group on its own: m becomes a unit and
    /// a part by itself, group and m's former part lose it. With ownGroupOnly the group map
    /// holds only group (and m) and the part map only m and the models that shared its part.
    /// Changed entries get new sets; the source maps are left as they are.
    static void reBuildPartAndVCGMaps(qel::collision::ElementHandle group, qel::collision::ElementSetPtr groupSet,
                                      qel::collision::ElementHandle member, qel::collision::GroupBindingMap *groupMap,
                                      qel::collision::GroupBindingMap *partMap,
                                      qel::collision::GroupBindingMap &testGroupMap,
                                      qel::collision::GroupBindingMap &testPartMap, bool ownGroupOnly);
    /// Fills poses (emptied first) with every unit and model of groupMap at its complete
    /// transform; the moved element (and its members) at the one transform would give it.
    /// The first pose inserted for an element wins.
    static void createMatrixMapForCollision(qel::collision::ElementMatrixMap &poses,
                                            qel::collision::ElementHandle &element, Matrix4 &transform,
                                            qel::collision::GroupBindingMap *groupMap);
    /// Where a step decision found two faces meeting: a model of the moved unit, a partner
    /// model and the pair (the faces stay null where the groups were too large to be tested
    /// on the deciding thread).
    struct Meeting
    {
        const qel::scene::SceneElement *member = nullptr;
        const qel::scene::SceneElement *partner = nullptr;
        qel::collision::CollisionGroup::MeetingFaces faces{nullptr, nullptr};
    };

    /// True when no face of a contact region of a model of element's unit intersects a face
    /// of a contact region of any other model at time step t; false when element is not a
    /// unit of groupMap. A model without groups, pose or step t is taken as not blocking.
    /// When met is given and two faces meet, it tells where.
    static bool canDoMove(qel::collision::CollisionGroupsMap *groups, qel::collision::ElementHandle &element,
                          qel::collision::GroupBindingMap *groupMap, qel::collision::ElementMatrixMap &poses,
                          quint64 t, Meeting *met = nullptr);

protected:
    /// What the stepping commands' constructors share: a run in a command thread that can be
    /// aborted, the points converter (mp_PointsCastClass, owned), the collision semaphore
    /// and the settings, loaded now and again on every "SETTINGS_CHANGED".
    void setUpSteppingCommand();
    /// The list parameter of path coordinates (x y z ...), read through the points converter.
    qel::main::AbstractParameter *createPointsParameter(const QString &name, const QString &help);
    /// What their destructors share: no more events, the parameters (which use the
    /// converter) gone first, then the converter and the semaphore.
    void tearDownSteppingCommand();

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
    /// Whether member, placed by its entry of m_MatrixMap, is free in a private face-map pass
    /// over the test maps of reBuildPartAndVCGMaps: no face near it intersects a face of
    /// another model near it. Records no collision groups; the chosen handler is untouched.
    bool memberTestIsFree(qel::collision::ElementHandle &member, qel::collision::GroupBindingMap &testGroupMap,
                          qel::collision::GroupBindingMap &testPartMap);
    /// A blocked step (its time step the newest of every model, its poses in m_MatrixMap):
    /// the members of trajectory groups whose contact regions intersect a partner's give way
    /// within their limits (a member of the moved group against the movement, one of a
    /// partner group along it), each only when it is free on its own, and the step is tested
    /// again with them in their new places; in rounds, at most MaxProperMotionRounds. True
    /// when the step was then taken (recorded through info, which also goes on with the run);
    /// false when no member could give way. The blocked step's time step stays the newest.
    bool canDoProperMotion(TrajectoryInfo *info, double &lambda, qel::collision::ElementHandle element,
                           qel::collision::CollisionHandler *handler, Matrix4 &transform,
                           qel::collision::GroupBindingMap *groupMap, qel::collision::GroupBindingMap *partMap,
                           qel::collision::CollisionGroupsMap *groups);
    static constexpr int MaxProperMotionRounds = 1000;
    /// Sets the stacking counters of every trajectory group of groupMap back to 0.
    void resetProperMotionStacking(qel::collision::GroupBindingMap *groupMap);
    /// One flag per time step of 0 .. n - 1: whether a proper-motion interval is open there,
    /// that is whether an odd number of m_ProperMotionBounds lies at or before the step. An
    /// interval still open at the end of a run stays flagged to the last step.
    qel::trajectory::ProperMotionFlags calculateProperMotionTimesteps(quint64 n) const;
    /// The next back step of a member that still carries remaining: against it, length long,
    /// and exactly -remaining when that is shorter (so the last step ends at the start).
    /// Components below the epsilon are 0; a zero remaining or length gives a zero step.
    static Vector4 moveBackStep(const Vector4 &remaining, double length);
    /// After an accepted step (transform of element, already in m_MatrixMapList): moves
    /// displaced members back towards their start as far as their own tests allow, in passes
    /// (at most MaxMoveBackPasses), then re-computes the step's time step. When the step is
    /// then no longer free, every back step of this call is undone and the step's time step
    /// and poses are put back as they were.
    void tryMoveBackIfNeeded(Matrix4 &transform, qel::collision::ElementHandle element,
                             qel::collision::CollisionHandler *handler, qel::collision::GroupBindingMap *groupMap,
                             qel::collision::GroupBindingMap *partMap, qel::collision::CollisionGroupsMap *groups);
    static constexpr int MaxMoveBackPasses = 1000;
    /// The most slide steps one recovery takes along an obstacle before it gives up.
    static constexpr int MaxSlideSteps = 10000;
    /// Claims the one run the process may step at a time (runs share the collision
    /// controller's results and time steps); false when another run holds it.
    static bool claimRun();
    static void releaseRun();
    /// The transform that moves element by shift in scene units (its parents' turn and
    /// scale taken out), keeping its rotation.
    static Matrix4 shiftedTransform(qel::collision::ElementHandle &element, const Vector4 &shift);
    /// Warns about every model of groupMap whose first 100 edges, times factor, are longer on
    /// average than the handler's collision distance: contacts may then be missed. Only warns.
    void checkAverageEdgeLength(qel::collision::GroupBindingMap *groupMap, qel::collision::CollisionHandler *handler,
                                double factor);
    /// True when some displaced member (m_Deltas) is not in blocked.
    bool canContinueMoveBack(qel::collision::ElementSet &blocked) const;
    /// As above, and empties the saved pose map.
    static void cleanUpCopy(GroupsCopy &copy, qel::collision::ElementMatrixMap &poses);

    // The frame of a run (TrajectoryCommandRunFrame.cpp) ---------------------------------------
    /// ended receives the step that tells the trajectory controller, whenever the run ends,
    /// that no calculation runs any more.
    static void noteCalculationEnd(RunTearDown &ended);
    /// Claims the one run for frame.element and readies the collision controller: waits for
    /// the detection pool, takes the chosen handler and the binding maps, lets the handler
    /// check its prerequisites and deletes every time step. Refuses (qel::Exception, see
    /// Refusal.h) when the run cannot start. ended receives the release of the claim.
    void prepareRun(RunFrame &frame, RunTearDown &ended);
    /// Fires the run's start events and switches detection off (and "activatecollision");
    /// tearDown receives, to run in this order on the way out: restore (then detection and
    /// "activatecollision" back), publish, the end events, and the command's reset with the
    /// proper-motion stacking of frame's groups.
    void openCollisionTools(RunFrame &frame, RunTearDown &tearDown, std::function<void()> publish,
                            std::function<void()> restore);
    /// Locks the settings, the scene (transform, then structure) and the collision
    /// controller, allocates the face-collision threads, attaches the queue observer when
    /// the handler asks for one and takes the element's undo memento; tearDown receives the
    /// undoing of each, in reverse order.
    void lockForStepping(RunFrame &frame, RunTearDown &tearDown);
    /// The step of approximation pass k, 1 / 10^k (in single precision, as it always was),
    /// k taken within 1 .. MaxApproximationValue: never 0.
    static double approximationStep(int k);
    static constexpr int MaxApproximationValue = 10;
    /// How far from start any free position lies: the models' extents plus the greatest
    /// distance from start to a model. A move out that goes farther meets no partner.
    static double moveOutLimit(const qel::collision::GroupBindingMap &parts, const Vector4 &start);
    /// Runs the steps of a run; an exception ends them with the steps accepted so far (their
    /// number from accepted): it is logged and the time step of a position under examination
    /// goes, so that every accepted step keeps exactly its own.
    static void stepGuarded(RunFrame &frame, const std::function<void()> &steps, const std::function<size_t()> &accepted);
    /// A run that ends at its start because the start is in contact: the reason, logged in
    /// category for the record and told on the console, where the run's count of 0
    /// accepted steps follows it.
    static void tellStartInContact(const char *category);

    /// The deflection of a blocked move from last towards contact (its test the newest time
    /// step, which is dropped on every path): the mean normal of the partners' colliding
    /// faces (each turned by its own model's pose) within the angle limit, or the nearest
    /// one; last turned about the axis through contact by twice the angle between the
    /// movement and the reversed normal, which mirrors last at the line through contact
    /// along the normal. Writes axis, angle and m_LastDeflectionAxis. Returns last when there
    /// is nothing to deflect by, when the element is not a unit of the group map, or when
    /// the angle is 0. Throws qel::Exception when the contact has no colliding faces.
    Vector4 deflectAlongObstacle(RunFrame &frame, const Vector4 &direction, const Vector4 &last, const Vector4 &contact,
                                 qel::math::Vector<float, 3> &axis, double &angle);

    /// The candidate transform for one step of element to point: the rotation of the
    /// element's transform (never its origin's, which the complete transform adds itself)
    /// with the translation column set to point.
    Matrix4 getNextStep(qel::collision::ElementHandle &element, Vector4 &point);
    /// One detection pass on m_MatrixMap (rebuilt for transform first when rebuild is set);
    /// returns when the new time step of every model is complete.
    void calculateCollision(qel::collision::ElementHandle &element, qel::collision::CollisionHandler *handler,
                            Matrix4 &transform, qel::collision::GroupBindingMap *groupMap,
                            qel::collision::GroupBindingMap *partMap, qel::collision::CollisionGroupsMap *groups,
                            bool rebuild);
    /// Whether m_MatrixMap (the element at step) is free: from answers where they know
    /// (TestAnswers::known, hint as there; the test's time step then pending), else by a
    /// pass that adds one time step, its answer kept in answers.
    bool answerTest(RunFrame &run, TestAnswers &answers, Matrix4 &step, const std::function<bool()> &hint = nullptr);
    /// canDoMove on m_MatrixMap at the collision controller's newest time step.
    bool canMove(qel::collision::CollisionGroupsMap *groups, qel::collision::ElementHandle &element,
                 qel::collision::GroupBindingMap *groupMap, Matrix4 &transform, Meeting *met = nullptr);
    /// Takes the last time step out of every model into copy (cleaned first when
    /// cleanFirst, else only emptied) and keeps m_MatrixMap in poses.
    void makeCopyTo(qel::collision::CollisionGroupsMap *groups, GroupsCopy &copy, bool cleanFirst,
                    qel::collision::ElementMatrixMap &poses);
    /// Puts the saved time step back as every saved model's last and restores m_MatrixMap.
    void insertCopy(qel::collision::CollisionGroupsMap *groups, GroupsCopy &copy,
                    qel::collision::ElementMatrixMap &poses);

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
