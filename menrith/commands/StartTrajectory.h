#pragma once

#include "menrith/commands/TestAnswers.h"
#include "menrith/commands/TrajectoryCommand.h"

#include <QCoreApplication>

#include <deque>
#include <vector>

namespace qel {
namespace commands {
namespace trajectory {

/// "starttrajectory": moves a model or a trajectory group along a polyline in steps of
/// lambda without passing through its partners. Every accepted step leaves one result point,
/// one pose map and one collision time step; a blocked step is approximated, handed to
/// proper motion, deflected along the obstacle, slid, moved out or broken free, and the
/// path goes on from where the recovery got to. The result is published with
/// "PATH_AVAILABLE". Runs in a command thread; the scene's transform and structure locks and
/// the collision controller's lock are held while stepping and released on every exit.
class MENRITH_EXPORT StartTrajectory : public TrajectoryCommand
{
    Q_DECLARE_TR_FUNCTIONS(StartTrajectory)
public:
    static const char *const CommandName; ///< "starttrajectory"
    static bool m_Registered;

    /// The most points a way may hold: a path that needs more steps of its lambda is
    /// refused before anything of it is built.
    static constexpr long long MaxWaySteps = 1000000;

    StartTrajectory();
    ~StartTrajectory() override;
    void execute() override;

    /// Why a start of the element named name along points (x y z triples in the user's
    /// unit) at lambda is refused, empty when it may start: the points, lambda, the number
    /// of models, the element, the path's length and its number of steps. Reads the global
    /// scene and changes nothing; the path's start runs it before it moves the element.
    static QString startRefusal(const QString &name, double lambda, const std::vector<double> &points);

    /// Whether runs answer candidates at poses tested before without a pass (the default);
    /// off, every test runs its pass as the engine always did. Process-wide, for comparisons;
    /// this and the two switches of witnesses and proofs below hold for the triangle paths
    /// ("starttriangletrajectory") as well.
    static void setReuseOfTestedPoses(bool on);
    static bool reusesTestedPoses();
    /// Whether runs first ask the handler for a contact alone (ContactHint: no groups, no
    /// time step, stopping at the first pair of meeting faces) before a test's pass, where
    /// the handler offers it; off by default. A contact found answers "blocked" and the
    /// time step is made only when something reads it; none found proves nothing, and the
    /// pass runs as always. The accepted positions are the same either way. Process-wide.
    static void setQuickBlockedTests(bool on);
    static bool quickBlockedTests();
    /// Whether a test first checks the meeting faces of the run's last blocked decision
    /// again at its own pose (MeetingWitness, a few microseconds) and answers "blocked"
    /// without a pass where they still prove it, the time step made only when something
    /// reads it; on by default where the handler's groups hold every near vertex. The
    /// accepted positions are the same either way. Process-wide.
    static void setWitnessedBlockedTests(bool on);
    static bool witnessedBlockedTests();
    /// Whether a test whose witness proves nothing asks the handler what its pass would
    /// decide (CollisionHandler::proveContact: at poses close to the handler's kept
    /// traversal, from the faces a pass could group there) and answers from that proof,
    /// the time step made only when something reads it (most such tests, the
    /// approximation's candidates and the break-free turns, are dropped unread); a proof of
    /// a blocked pose becomes the run's witness. On by default where the handler's groups
    /// hold every near vertex; the accepted positions are the same either way. Process-wide.
    static void setProvenTests(bool on);
    static bool provenTests();

protected:
    static qel::main::Command *create();

    /// What one run works on (passed by reference through the stepping and the recovery).
    struct Run : RunFrame
    {
        std::deque<Vector4> way;
        std::deque<Vector4> mainVertices;
        qel::trajectory::PointList result;
        double lambda = 0.0;
        /// Set by a recovery (or proper motion) that continues the path from a point.
        bool continues = false;
        Vector4 continueFrom;
        /// How far a move out may go: beyond it every partner is left behind.
        double moveOutLimit = 0.0;
        /// What the run knows of a test's answer without a pass; a test answered so
        /// leaves its time step pending (made by materialize when something needs it,
        /// never when it is dropped).
        TestAnswers answers;
    };


    /// The simple path as proper motion sees it: the direction and the way of the run.
    class NormalTrajectoryInfo : public TrajectoryInfo
    {
    public:
        NormalTrajectoryInfo(StartTrajectory *command, Vector4 *direction, Vector4 *lastPoint, Run *run)
            : mp_Command(command), mp_Direction(direction), mp_LastPoint(lastPoint), mp_Run(run)
        {
        }
        quint64 getResultCount() override { return mp_Run->result.size(); }
        /// Lets the run go on from the last accepted point (the stepping continues it).
        void continueTrajectory(qel::collision::ElementHandle &element, qel::collision::CollisionHandler *handler,
                                qel::collision::GroupBindingMap *groupMap, qel::collision::GroupBindingMap *partMap,
                                double &lambda) override;
        Vector4 getDirection() override { return *mp_Direction; }
        Vector4 getCurrentPoint() override { return *mp_LastPoint; }
        /// Records the step taken: the point the step's transform places the element at.
        void addResult(Matrix4 &step) override;
        void checkForMainVertice() override;

    private:
        StartTrajectory *mp_Command;
        Vector4 *mp_Direction;
        Vector4 *mp_LastPoint;
        Run *mp_Run;
    };

    /// The start along the scene's "ScenePath" (parameter set 2): the controller prepares it
    /// and this run waits for the stepping it hands over.
    void runScenePath(const QString &name, double lambda);

    // Stepping ----------------------------------------------------------------------------------
    /// How many points a segment of that length adds to the way: one every lambda, the end
    /// point once (a length of n lambda: n points). Infinite for an infinite length.
    static double segmentSteps(double length, double lambda);
    /// Appends the points of the segment from start towards target (every lambda, then the
    /// target, segmentSteps of them) to way; start becomes target.
    void calculateLineOfPoints(Vector4 &start, Vector4 target, double &lambda, std::deque<Vector4> &way);
    /// Steps through the way until it ends, the run is aborted or a step is blocked (then
    /// the recovery runs). True when the path is to go on from run.continueFrom.
    bool startTrajectory(Run &run);
    /// Rebuilds the way from a point towards the remaining main vertices; false when none remain.
    bool recalculateWay(const Vector4 &from, Run &run);
    /// Runs the way and every continuation and skip that follows, as a loop.
    void runPath(Run &run);

    // Recovery ----------------------------------------------------------------------------------
    /// The blocked point p (its test the newest time step). True when the path goes on.
    bool recover(Run &run, const Vector4 &p);
    Vector4 approximate(Run &run, double s, Vector4 &target, Vector4 &from, Vector4 &contact);
    Vector4 deflect(Run &run, Vector4 &direction, Vector4 &last, Vector4 &contact, qel::math::Vector<float, 3> &axis,
                    double &angle);
    bool afterDeflectionHandling(Run &run, Vector4 &contact, Vector4 &direction, Vector4 &last, Vector4 &deflected,
                                 qel::math::Vector<float, 3> &axis, double &angle);
    /// A free point from start along the unit direction in growing steps; false when the
    /// direction is zero, the run is aborted or no free point lies within run.moveOutLimit.
    bool outApproximation(Run &run, double s, Vector4 &start, Vector4 &direction, Vector4 &free);
    bool tryBreakFree(Run &run, qel::math::Vector<float, 3> &axis, double &angle, Vector4 &start, Vector4 &centre,
                      Vector4 &free);

    // Tests -------------------------------------------------------------------------------------
    /// Whether q is free: one detection pass with the element at q, which adds one time
    /// step, unless the run tested the same poses before (then the answer is that test's,
    /// and the time step is pending, see materialize), the run's witness proves it blocked
    /// or the contact hint finds it blocked (pending as well).
    bool test(Run &run, const Vector4 &q);
    /// True when the handler's contact hint finds the moved models' faces meeting a
    /// partner's at m_MatrixMap: then the test's pass would say blocked too (its groups
    /// hold the faces around every near vertex pair). False proves nothing.
    bool surelyBlocked(Run &run);
    /// Makes the newest test's time step if it is pending: its pass at m_MatrixMap (whose
    /// answer is already known). Everything that reads the newest time step calls it first.
    void materialize(Run &run);
    /// Removes the newest test's time step of every model (nothing to remove when pending).
    void dropTest(Run &run);
    /// Takes the tested free point q: the element moves there, q and its poses are recorded.
    void accept(Run &run, const Vector4 &q);
};

} // namespace trajectory
} // namespace commands
} // namespace qel
