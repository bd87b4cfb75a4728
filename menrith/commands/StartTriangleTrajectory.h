#pragma once

#include "menrith/commands/TestAnswers.h"
#include "menrith/commands/TrajectoryCommand.h"
#include "menrith/geometry/JointAxisTriangle.h"
#include "menrith/geometry/JointConstraints.h"

#include <QCoreApplication>

#include <deque>
#include <memory>
#include <utility>

namespace qel {
namespace commands {
namespace trajectory {

/// "starttriangletrajectory": moves a model or a trajectory group through a path of key
/// joint-axis triangles, step by step along the triangles interpolated between them, within
/// the joint's limits (radii of the two axis ends, apex swing above and below the reference
/// plane, measured against the first key). The element's matrix at a step is the step
/// triangle's accumulated transform applied after the element's matrix at the start. Every
/// accepted step leaves one result triangle, one pose map and one collision time step; a
/// blocked step is approximated, handed to proper motion, deflected, slid, moved out or
/// broken free, every candidate a triangle pose checked against the limits first. A
/// candidate outside the limits ends the computation. The result is published with
/// "ADVANCEDPATH_AVAILABLE". Runs in a command thread; the scene's transform and structure
/// locks and the collision controller's lock are held while stepping and released on every
/// exit.
class MENRITH_EXPORT StartTriangleTrajectory : public TrajectoryCommand
{
    Q_DECLARE_TR_FUNCTIONS(StartTriangleTrajectory)
public:
    static const char *const CommandName; ///< "starttriangletrajectory"
    static bool m_Registered;

    using Triangle = qel::trajectory::JointAxisTriangle;
    using TrianglePointer = qel::util::VyrPointer<Triangle>;
    using TriangleList = std::deque<TrianglePointer>;
    /// One accepted step: the element's matrix and the step's triangle.
    using Result = std::pair<Matrix4, TrianglePointer>;
    using ResultList = std::deque<Result>;

    StartTriangleTrajectory();
    ~StartTriangleTrajectory() override;
    void execute() override;

    /// The most triangles a stepped sequence may hold (about half a kilobyte each): a path
    /// that needs more steps of its lambda is refused before anything is built.
    static constexpr long long MaxSequenceLength = 1000000;
    /// Whether the stepped sequence through keys in steps of lambda stays within
    /// MaxSequenceLength.
    static bool sequenceFits(const TriangleList &keys, double lambda);
    /// Whether the key triangles of the coordinates (nine a key) are one rigid triangle in
    /// several poses: each key's sides as long as the first's, within RigidTolerance of the
    /// longest side; the first key must have three distinct points. False with the reason.
    static bool keysAreOneRigidTriangle(const std::vector<double> &values, QString *why);
    static constexpr double RigidTolerance = 1e-3;

protected:
    static qel::main::Command *create();

    /// What one run works on (passed by reference through the stepping and the recovery).
    struct Run : RunFrame
    {
        /// The key triangles still to be reached, in order.
        TriangleList keys;
        /// The triangles to step through, front to back.
        TriangleList sequence;
        ResultList results;
        double lambda = 0.0;
        /// The sequence begins with the start pose itself (tested again as the first step).
        bool sequenceHoldsStart = false;
        /// Set by proper motion that took the blocked step: the path goes on from there.
        bool continues = false;
        /// A candidate broke a joint limit: the computation ends, no skipping follows.
        bool stopped = false;
        /// How far a move out may go: beyond it every partner is left behind.
        double moveOutLimit = 0.0;
        /// What the run knows of a test's answer without a pass (as the simple path's
        /// runs); a test answered so leaves its time step pending (see materialize).
        TestAnswers answers;
    };

    /// The triangle path as proper motion sees it: the last accepted and the blocked triangle.
    /// Lives on the stack for one attempt.
    class AdvancedTrajectoryInfo : public TrajectoryInfo
    {
    public:
        AdvancedTrajectoryInfo(StartTriangleTrajectory *command, TrianglePointer last, TrianglePointer blocked, Run *run)
            : mp_Command(command), m_Last(std::move(last)), m_Blocked(std::move(blocked)), mp_Run(run)
        {
        }
        quint64 getResultCount() override { return mp_Run->results.size(); }
        /// Lets the run go on from the last result (the stepping loop rebuilds the sequence).
        void continueTrajectory(qel::collision::ElementHandle &element, qel::collision::CollisionHandler *handler,
                                qel::collision::GroupBindingMap *groupMap, qel::collision::GroupBindingMap *partMap,
                                double &lambda) override;
        Vector4 getDirection() override { return m_Blocked->getCentroid() - m_Last->getCentroid(); }
        Vector4 getCurrentPoint() override { return m_Blocked->getCentroid(); }
        /// Records the blocked triangle as taken with the step's matrix.
        void addResult(Matrix4 &step) override { mp_Run->results.emplace_back(step, m_Blocked); }
        void checkForMainVertice() override;

    private:
        StartTriangleTrajectory *mp_Command;
        TrianglePointer m_Last;
        TrianglePointer m_Blocked;
        Run *mp_Run;
    };

    void reset() override;

    // Poses ---------------------------------------------------------------------------------------
    /// The element's matrix at triangle t: t's transform × m_StartMatrix.
    Matrix4 getMatrixForTriangle(const Triangle &t) const;
    /// t moved, without any turn, so that its centroid lies on p; its transform continues t's.
    static TrianglePointer getTriangleAtPoint(const Vector4 &p, const Triangle &t);
    /// t placed one step (lambda) from `from` towards `to`.
    TrianglePointer getTriangleTowards(Vector4 from, Vector4 to, double lambda, const Triangle &t);

    // Stepping ------------------------------------------------------------------------------------
    /// Steps through the sequence until it ends, the run is aborted or stopped, or a step is
    /// blocked (then the recovery runs). True when the path is to go on from the last result.
    bool startTrajectory(Run &run);
    /// Rebuilds the sequence from the last result towards the remaining keys (a key already
    /// passed is dropped first); false when none remain.
    bool recalculateWay(Run &run);
    /// Runs the sequence and every continuation and skip that follows, as a loop.
    void runPath(Run &run);

    // Recovery ------------------------------------------------------------------------------------
    /// The blocked triangle (its test the newest time step) after the last accepted one.
    /// True when the path goes on from the last result.
    bool recover(Run &run, TrianglePointer blocked);
    /// From `from` towards `to` in steps of s as long as the steps are free; returns the last
    /// free triangle (from when none). The last free test's time step is kept in the
    /// approximation copy, a blocked one's in the blocked copy (blocked then names it).
    TrianglePointer approximate(Run &run, const TrianglePointer &to, double s, const TrianglePointer &from,
                                TrianglePointer &blocked);
    /// The deflected target point of the move last → blocked (see deflectAlongObstacle).
    Vector4 deflect(Run &run, const Triangle &last, const Triangle &blocked, qel::math::Vector<float, 3> &axis,
                    double &angle);
    /// Slide along the obstacle towards the deflected point, or move out, or break free.
    /// True when the path goes on from the last result.
    bool afterDeflectionHandling(Run &run, const Vector4 &blockedPoint, const Vector4 &direction,
                                 const Vector4 &lastPoint, const Vector4 &deflected, qel::math::Vector<float, 3> &axis,
                                 double &angle);
    /// A free position from start along the unit direction in growing steps (the last
    /// result's triangle placed there); false when the direction is zero, the run is halted
    /// or no free position lies within run.moveOutLimit.
    bool outApproximation(Run &run, double s, const Vector4 &start, const Vector4 &direction, Vector4 &free);
    /// Turns the move start → centre in growing angles until a step is free (and taken).
    bool tryBreakFree(Run &run, qel::math::Vector<float, 3> &axis, double &angle, const Vector4 &start,
                      const Vector4 &centre);

    // Tests ---------------------------------------------------------------------------------------
    /// Whether c keeps the joint limits; when not, logs "constraint failed" and stops the run.
    bool allowed(Run &run, const Triangle &c);
    /// Aborted by the user or stopped at a joint limit.
    bool halted(const Run &run) const { return run.stopped || isAborted(); }
    /// Whether matrix m is free: one detection pass with the element at m, which adds one
    /// time step, unless the run knows the answer without it (TestAnswers: the same poses
    /// tested before, the last blocked decision's faces, the handler's proof near its kept
    /// traversal); then the time step is pending (see materialize).
    bool test(Run &run, const Matrix4 &m);
    /// Makes the newest test's time step if it is pending: its pass at the test's poses.
    /// Everything that reads the newest time step calls it first.
    void materialize(Run &run);
    /// Removes the newest test's time step of every model (nothing to remove when pending).
    void dropTest(Run &run);
    /// Takes the tested free step: the element moves to m, (m, t) and its poses are recorded
    /// (its time step made if pending).
    void accept(Run &run, const Matrix4 &m, const TrianglePointer &t);
    /// Checks c against the limits, tests it and takes it when free (else drops the test).
    /// False when outside the limits (the run is then stopped) or blocked.
    bool tryStep(Run &run, const TrianglePointer &c);

    /// The joint limits of the running computation (from the first key); null between runs.
    std::unique_ptr<qel::trajectory::JointConstraints> mp_Constraints;
    /// The first key triangle while a computation runs; empty otherwise.
    TrianglePointer m_FirstTriangle;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
