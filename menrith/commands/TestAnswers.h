#pragma once

#include "menrith/MenrithExport.h"
#include "menrith/commands/MeetingWitness.h"
#include "menrith/commands/TrajectoryCommand.h"

#include <deque>
#include <functional>
#include <utility>

namespace qel {
namespace commands {
namespace trajectory {

/// What a run knows of a test's answer without a detection pass, for both path engines:
/// the answers of its earlier passes by their poses (whether a pose is free depends on the
/// poses alone), the meeting faces of its newest blocked decision (MeetingWitness) and the
/// handler's proofs near its kept traversal (CollisionHandler::proveContact). A test
/// answered so leaves its time step pending: made by a pass at pendingStep only when
/// something reads it, never when the test is dropped. The accepted positions are the
/// same as with a pass for every test. Lives in one run (one command thread).
class MENRITH_EXPORT TestAnswers
{
public:
    using Matrix4 = TrajectoryCommand::Matrix4;
    using ElementMatrixMap = qel::collision::ElementMatrixMap;

    /// The most poses whose answers are kept.
    static constexpr std::size_t TestedPosesKept = 64;

    /// The answer known without a pass, in this order: an earlier pass at the same poses,
    /// the witness or hint() (when given: true proves the poses blocked), the handler's
    /// proof. True with free set and the test pending at step; false: a pass decides.
    bool known(const TrajectoryCommand::RunFrame &run, const ElementMatrixMap &poses, const Matrix4 &step, bool &free,
               const std::function<bool()> &hint = nullptr);
    /// The answer of an earlier pass at exactly these poses, where the reuse of tested
    /// poses is on (StartTrajectory::setReuseOfTestedPoses). False: none.
    bool testedBefore(const ElementMatrixMap &poses, bool &free) const;
    /// Whether the witness proves the poses blocked (StartTrajectory::setWitnessedBlockedTests).
    bool witnessed(const TrajectoryCommand::RunFrame &run, const ElementMatrixMap &poses) const;
    /// The handler's proof of the poses where the proofs are on (StartTrajectory::
    /// setProvenTests): true with free set when it proves them free, or blocked by a pair
    /// of faces the witness takes over. False: nothing proven.
    bool proven(const TrajectoryCommand::RunFrame &run, const ElementMatrixMap &poses, bool &free);
    /// After a pass: keeps its answer and, for a blocked one with meeting faces, the
    /// witness (at the collision controller's newest time step).
    void passed(const TrajectoryCommand::RunFrame &run, const ElementMatrixMap &poses, bool free,
                const TrajectoryCommand::Meeting &meeting);
    /// Answers a test without a pass: its time step pending at step, its answer kept.
    bool answerPending(const ElementMatrixMap &poses, const Matrix4 &step, bool free);
    /// Leaves a test answered from testedBefore pending at step.
    void pend(const Matrix4 &step);
    /// Takes the pending test away (true when there was one: nothing to remove then).
    bool takePending(Matrix4 &step);
    bool pending() const { return m_Pending; }

private:
    /// Whether the handler's groups hold every near vertex and it builds groups: only then
    /// do witnesses and proofs answer as its pass would.
    static bool groupsAnswer(const TrajectoryCommand::RunFrame &run);
    void keep(const ElementMatrixMap &poses, bool free);

    std::deque<std::pair<ElementMatrixMap, bool>> m_Tested;
    bool m_Pending = false;
    Matrix4 m_PendingStep;
    MeetingWitness m_Witness;
};

} // namespace trajectory
} // namespace commands
} // namespace qel
