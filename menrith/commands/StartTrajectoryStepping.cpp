// Stepping along the path: the way of points, the steps through it, and how the path goes
// on after a recovery or a skipped vertex.

#include "menrith/commands/StartTrajectory.h"

#include "kernel/util/Logger.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kestovar/commands/DetectCollision.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionHandler.h"
#include "menrith/commands/ProgressWatch.h"

#include <atomic>

namespace qel {
namespace commands {
namespace trajectory {

namespace {
const char *const Category = "trajectorycommand";
}

void StartTrajectory::NormalTrajectoryInfo::continueTrajectory(qel::collision::ElementHandle &,
                                                               qel::collision::CollisionHandler *,
                                                               qel::collision::GroupBindingMap *,
                                                               qel::collision::GroupBindingMap *, double &)
{
    mp_Run->continues = !mp_Run->result.empty();
    if (mp_Run->continues)
        mp_Run->continueFrom = mp_Run->result.back();
}

void StartTrajectory::NormalTrajectoryInfo::addResult(Matrix4 &step)
{
    // The step proper motion took: where its transform puts the element (recording the
    // point before the contact again would leave the result behind the element).
    *mp_LastPoint = step.getColumn(3);
    mp_Run->result.push_back(*mp_LastPoint);
}

void StartTrajectory::NormalTrajectoryInfo::checkForMainVertice()
{
    if (mp_Run->mainVertices.empty() || !(*mp_LastPoint == mp_Run->mainVertices.front()))
        return;
    QEL_LOG(qel::log::Information, Category, "vertice reached...");
    mp_Command->m_LastMainVertex = mp_Run->mainVertices.front();
    mp_Run->mainVertices.pop_front();
}

void StartTrajectory::calculateLineOfPoints(Vector4 &start, Vector4 target, double &lambda, std::deque<Vector4> &way)
{
    const Vector4 d = target - start;
    if (d.dot(d) == 0.0) {
        QEL_LOG(qel::log::Warning, Category, "Length of (sub-)path is zero");
        return;
    }
    // Each point from its own index (a running sum of fractions drifts: 0.1 ten times is
    // below 1, which made the end point twice).
    const double length = d.length();
    const double n = segmentSteps(length, lambda);
    for (double k = 1.0; k < n && !isAborted(); k += 1.0)
        way.push_back(start + d * (k * lambda / length));
    start = target;
    way.push_back(target);
}

namespace {
std::atomic<bool> reuseTestedPoses{true};
// Off: a hint costs about three quarters of a pass (the octree placement and traversal,
// which it shares with the pass, dominate both), so it made the grazing steps slower.
std::atomic<bool> quickBlocked{false};
std::atomic<bool> witnessChecks{true};
std::atomic<bool> contactProofs{true};
}

void StartTrajectory::setProvenTests(bool on)
{
    contactProofs.store(on);
}

bool StartTrajectory::provenTests()
{
    return contactProofs.load();
}

void StartTrajectory::setWitnessedBlockedTests(bool on)
{
    witnessChecks.store(on);
}

bool StartTrajectory::witnessedBlockedTests()
{
    return witnessChecks.load();
}

void StartTrajectory::setQuickBlockedTests(bool on)
{
    quickBlocked.store(on);
}

bool StartTrajectory::quickBlockedTests()
{
    return quickBlocked.load();
}

bool StartTrajectory::surelyBlocked(Run &run)
{
    qel::collision::CollisionHandler *handler = run.handler;
    if (!quickBlocked.load() || !handler || !handler->answersContactHints())
        return false;
    // The run holds the collision controller's lock: no other pass uses the handler
    // while its method is switched.
    struct Method
    {
        qel::collision::CollisionHandler *handler;
        qel::collision::CollisionHandler::CollisionMethod before;
        ~Method() { handler->setMethod(before); }
    } restore{handler, handler->getMethod()};
    if (restore.before != qel::collision::CollisionHandler::GlobalGroups)
        return false;
    handler->setMethod(qel::collision::CollisionHandler::ContactHint);
    auto *detect = new qel::commands::collision::DetectCollision(run.element, run.partMap, run.groupMap, nullptr,
                                                                 m_MatrixMap);
    detect->setHandler(handler);
    // Synchronous: the processor runs it before returning and owns it afterwards.
    qel::main::Overseer::getInstance()->getCommandProcessor()->processCommand(detect, qel::main::Command::Synchronous,
                                                                             false);
    return handler->isCollision();
}

void StartTrajectory::setReuseOfTestedPoses(bool on)
{
    reuseTestedPoses.store(on);
}

bool StartTrajectory::reusesTestedPoses()
{
    return reuseTestedPoses.load();
}

bool StartTrajectory::test(Run &run, const Vector4 &q)
{
    // A test on top of a pending one keeps the time steps as they always stood.
    materialize(run);
    Vector4 point = q;
    Matrix4 step = getNextStep(run.element, point);
    createMatrixMapForCollision(m_MatrixMap, run.element, step, &run.groupMap);
    return answerTest(run, run.answers, step, [this, &run] { return surelyBlocked(run); });
}

void StartTrajectory::materialize(Run &run)
{
    Matrix4 step;
    if (run.answers.takePending(step))
        calculateCollision(run.element, run.handler, step, &run.groupMap, &run.partMap, run.groups, false);
}

void StartTrajectory::dropTest(Run &run)
{
    Matrix4 pending;
    if (!run.answers.takePending(pending))
        deleteLastTimeStep(run.groups);
}

void StartTrajectory::accept(Run &run, const Vector4 &q)
{
    materialize(run);
    Vector4 point = q;
    run.element->setTransformMatrix(getNextStep(run.element, point));
    qel::collision::Handler::getInstance()->syncTimeT();
    run.result.push_back(q);
    m_MatrixMapList.push_back(m_MatrixMap);
}

bool StartTrajectory::startTrajectory(Run &run)
{
    updateText(QStringLiteral("executing trajectory"));
    const std::deque<Vector4> way = run.way;
    const size_t n = way.size();
    size_t k = 0;
    for (const Vector4 &p : way) {
        updateProcessed(int(double(k) / double(n) * 100.0));
        if (isAborted())
            break;
        if (!test(run, p))
            return recover(run, p);
        Vector4 point = p;
        Matrix4 step = getNextStep(run.element, point);
        accept(run, p);
        ++k;
        if (!run.mainVertices.empty() && p == run.mainVertices.front()) {
            QEL_LOG(qel::log::Information, Category, "vertice reached...");
            m_LastMainVertex = run.mainVertices.front();
            run.mainVertices.pop_front();
        }
        tryMoveBackIfNeeded(step, run.element, run.handler, &run.groupMap, &run.partMap, run.groups);
    }
    return false;
}

bool StartTrajectory::recalculateWay(const Vector4 &from, Run &run)
{
    run.way.clear();
    if (run.mainVertices.size() > 1 &&
        checkIfPointIsBehindTargetPlane(run.mainVertices.front(), m_LastMainVertex, run.mainVertices[1], from)) {
        m_LastMainVertex = run.mainVertices.front();
        QEL_LOG(qel::log::Information, Category, "point is behind - using next vertice");
        run.mainVertices.pop_front();
    }
    if (run.mainVertices.empty())
        return false;
    // A recovery may have left the element far from the path: the new way is bounded too.
    double steps = 0.0;
    Vector4 previous = from;
    for (const Vector4 &vertex : run.mainVertices) {
        steps += segmentSteps((vertex - previous).length(), run.lambda);
        previous = vertex;
    }
    if (!(steps <= double(MaxWaySteps))) {
        QEL_LOG(qel::log::Warning, Category, "the rest of the path needs more than %lld steps - stopping", MaxWaySteps);
        return false;
    }
    Vector4 start = from;
    for (const Vector4 &vertex : run.mainVertices)
        calculateLineOfPoints(start, vertex, run.lambda, run.way);
    return true;
}

void StartTrajectory::runPath(Run &run)
{
    // Each stepping through a way ends with its skipping rule, after the stepping that
    // continues from its recovery (or its skip) has ended. Kept as a count of pending rules
    // and the next stepping instead of nested calls, so that long runs with many
    // recoveries never exhaust the stack; the order of tests, time steps, messages and
    // results is that of the nesting.
    size_t pendingSkips = 0;
    bool stepNext = true;
    bool firstStepping = true;
    // A tenth of a step: approaching a contact in finer passes is no progress.
    ProgressWatch progress(run.lambda / 10.0);
    for (;;) {
        if (stepNext) {
            stepNext = false;
            if (run.way.size() < 2) {
                // Too short from the start is a problem; a way rebuilt where the path ends
                // is the run's normal end.
                if (firstStepping)
                    QEL_LOG(qel::log::Warning, Category, "Path is to short - aborting!");
                continue;
            }
            firstStepping = false;
            ++pendingSkips;
            run.continues = false;
            if (startTrajectory(run) && run.continues) {
                if (!run.mainVertices.empty() &&
                    !progress.roundGoesOn(run.mainVertices.size(), (run.mainVertices.front() - run.continueFrom).length())) {
                    QEL_LOG(qel::log::Warning, Category,
                            "No progress towards the next path point in %d rounds of recovery - the run ends with the "
                            "steps so far",
                            ProgressWatch::MaxRoundsWithoutProgress);
                    break;
                }
                stepNext = recalculateWay(run.continueFrom, run);
            }
            continue;
        }
        if (pendingSkips == 0)
            break;
        --pendingSkips;
        if (!m_AllowSkipping || run.mainVertices.size() <= 1)
            continue;
        if (run.result.empty()) {
            QEL_LOG(qel::log::Information, Category, "no result to this point - skipping is not possible");
            continue;
        }
        QEL_LOG(qel::log::Information, Category, "skipping vertice...");
        run.mainVertices.pop_front();
        stepNext = recalculateWay(run.result.back(), run);
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
