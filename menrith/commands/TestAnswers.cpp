#include "menrith/commands/TestAnswers.h"

#include "kestovar/controller/Handler.h"
#include "menrith/commands/StartTrajectory.h"

namespace qel {
namespace commands {
namespace trajectory {

using qel::collision::CollisionHandler;

bool TestAnswers::groupsAnswer(const TrajectoryCommand::RunFrame &run)
{
    return run.handler && run.handler->groupsHoldEveryNearVertex() &&
           run.handler->getMethod() == CollisionHandler::GlobalGroups;
}

bool TestAnswers::known(const TrajectoryCommand::RunFrame &run, const ElementMatrixMap &poses, const Matrix4 &step,
                        bool &free, const std::function<bool()> &hint)
{
    // The approximation meets the blocked pose again at its finest step, and the last free
    // pose and the contact are tested once more after it: the same poses, the same answer.
    if (testedBefore(poses, free)) {
        pend(step);
        return true;
    }
    // The candidates of one blocked step lie close together: the faces that met at one
    // mostly meet at the next.
    if (witnessed(run, poses) || (hint && hint())) {
        free = answerPending(poses, step, false);
        return true;
    }
    // Most candidates of one blocked step (the approximation's finer levels, the slides,
    // the break-free turns) lie within the handler's kept traversal.
    if (proven(run, poses, free)) {
        answerPending(poses, step, free);
        return true;
    }
    return false;
}

bool TestAnswers::testedBefore(const ElementMatrixMap &poses, bool &free) const
{
    // Compared exactly: a pose a rounding away is another.
    if (!StartTrajectory::reusesTestedPoses())
        return false;
    for (const auto &entry : m_Tested)
        if (entry.first == poses) {
            free = entry.second;
            return true;
        }
    return false;
}

bool TestAnswers::witnessed(const TrajectoryCommand::RunFrame &run, const ElementMatrixMap &poses) const
{
    return StartTrajectory::witnessedBlockedTests() && groupsAnswer(run) &&
           m_Witness.holds(poses, run.handler->getDistance());
}

bool TestAnswers::proven(const TrajectoryCommand::RunFrame &run, const ElementMatrixMap &poses, bool &free)
{
    using Proof = CollisionHandler::ContactProof;
    if (!StartTrajectory::provenTests() || !groupsAnswer(run))
        return false;
    const Proof proof = run.handler->proveContact(run.element, run.groupMap, poses);
    if (proof.answer == Proof::Free) {
        free = true;
        return true;
    }
    auto unit = run.groupMap.find(run.element);
    if (proof.answer == Proof::Blocked && run.groups && unit != run.groupMap.end() && unit->second &&
        m_Witness.adopt(proof, *run.groups, *unit->second)) {
        free = false;
        return true;
    }
    return false;
}

void TestAnswers::passed(const TrajectoryCommand::RunFrame &run, const ElementMatrixMap &poses, bool free,
                         const TrajectoryCommand::Meeting &meeting)
{
    auto unit = run.groupMap.find(run.element);
    if (!free && StartTrajectory::witnessedBlockedTests() && run.groups && run.handler && unit != run.groupMap.end() &&
        unit->second) {
        // A meeting without a witness (faces tested on other threads) keeps the old one.
        MeetingWitness found;
        if (found.take(meeting, *run.groups, *unit->second, poses,
                       qel::collision::Handler::getInstance()->getTimeStepCount(), run.handler->getDistance()))
            m_Witness = found;
    }
    keep(poses, free);
}

bool TestAnswers::answerPending(const ElementMatrixMap &poses, const Matrix4 &step, bool free)
{
    pend(step);
    keep(poses, free);
    return free;
}

void TestAnswers::pend(const Matrix4 &step)
{
    m_Pending = true;
    m_PendingStep = step;
}

bool TestAnswers::takePending(Matrix4 &step)
{
    if (!m_Pending)
        return false;
    m_Pending = false;
    step = m_PendingStep;
    return true;
}

void TestAnswers::keep(const ElementMatrixMap &poses, bool free)
{
    m_Tested.emplace_back(poses, free);
    if (m_Tested.size() > TestedPosesKept)
        m_Tested.pop_front();
}

} // namespace trajectory
} // namespace commands
} // namespace qel
