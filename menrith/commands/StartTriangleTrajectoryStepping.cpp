// Stepping along the triangle path: the poses of triangles, the steps through the
// sequence, and how the path goes on after a recovery or a skipped key.

#include "menrith/commands/StartTriangleTrajectory.h"

#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "menrith/commands/ProgressWatch.h"
#include "menrith/geometry/TriangleInterpolation.h"

#include <algorithm>

namespace qel {
namespace commands {
namespace trajectory {

namespace {
const char *const Category = "trajectorycommand";
}

void StartTriangleTrajectory::AdvancedTrajectoryInfo::continueTrajectory(qel::collision::ElementHandle &,
                                                                         qel::collision::CollisionHandler *,
                                                                         qel::collision::GroupBindingMap *,
                                                                         qel::collision::GroupBindingMap *, double &)
{
    mp_Run->continues = !mp_Run->results.empty();
}

void StartTriangleTrajectory::AdvancedTrajectoryInfo::checkForMainVertice()
{
    if (mp_Run->keys.empty() || mp_Run->keys.front().get() != m_Blocked.get())
        return;
    mp_Command->m_LastMainVertex = m_Blocked->getCentroid();
    mp_Run->keys.pop_front();
}

TrajectoryCommand::Matrix4 StartTriangleTrajectory::getMatrixForTriangle(const Triangle &t) const
{
    return t.getTransformMatrix() * m_StartMatrix;
}

StartTriangleTrajectory::TrianglePointer StartTriangleTrajectory::getTriangleAtPoint(const Vector4 &p,
                                                                                     const Triangle &t)
{
    // A pure move: t's own turn (an intermediate triangle's step matrix holds its whole
    // motion since its key) is never applied again, so the centroid lands on p.
    const Vector4 shift = p - t.getCentroid();
    return t.getTransformed(Matrix4::translation(shift[0], shift[1], shift[2]));
}

StartTriangleTrajectory::TrianglePointer StartTriangleTrajectory::getTriangleTowards(Vector4 from, Vector4 to,
                                                                                     double lambda, const Triangle &t)
{
    return getTriangleAtPoint(calculatePointBasedOnRotation(from, to, lambda), t);
}

bool StartTriangleTrajectory::sequenceFits(const TriangleList &keys, double lambda)
{
    long long total = 0;
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        int n = 0;
        Vector4 translationStep, rotationAxis, normalAxis;
        double rotationStep = 0.0, normalStep = 0.0;
        qel::trajectory::TriangleInterpolation::calculateStepParameters(*keys[i], *keys[i + 1], n, translationStep,
                                                                         rotationAxis, rotationStep, normalAxis,
                                                                         normalStep, lambda);
        total += n;
        if (total > MaxSequenceLength)
            return false;
    }
    return true;
}

bool StartTriangleTrajectory::allowed(Run &run, const Triangle &c)
{
    if (!mp_Constraints || mp_Constraints->isAllowed(c))
        return true;
    // The run ends here with its steps: the user learns why.
    QEL_LOG(qel::log::Warning, Category, "constraint failed");
    run.stopped = true;
    return false;
}

bool StartTriangleTrajectory::test(Run &run, const Matrix4 &m)
{
    // A test on top of a pending one keeps the time steps as they always stood.
    materialize(run);
    m_StepMatrix = m;
    createMatrixMapForCollision(m_MatrixMap, run.element, m_StepMatrix, &run.groupMap);
    return answerTest(run, run.answers, m_StepMatrix);
}

void StartTriangleTrajectory::materialize(Run &run)
{
    Matrix4 step;
    if (run.answers.takePending(step))
        calculateCollision(run.element, run.handler, step, &run.groupMap, &run.partMap, run.groups, true);
}

void StartTriangleTrajectory::dropTest(Run &run)
{
    Matrix4 pending;
    if (!run.answers.takePending(pending))
        deleteLastTimeStep(run.groups);
}

void StartTriangleTrajectory::accept(Run &run, const Matrix4 &m, const TrianglePointer &t)
{
    materialize(run);
    run.element->setTransformMatrix(m);
    qel::collision::Handler::getInstance()->syncTimeT();
    run.results.emplace_back(m, t);
    m_MatrixMapList.push_back(m_MatrixMap);
}

bool StartTriangleTrajectory::tryStep(Run &run, const TrianglePointer &c)
{
    if (!allowed(run, *c))
        return false;
    const Matrix4 m = getMatrixForTriangle(*c);
    if (!test(run, m)) {
        dropTest(run);
        return false;
    }
    accept(run, m, c);
    return true;
}

bool StartTriangleTrajectory::startTrajectory(Run &run)
{
    updateText(QStringLiteral("executing trajectory"));
    const TriangleList sequence = run.sequence;
    const size_t n = sequence.size();
    size_t accepted = 0;
    for (const TrianglePointer &t : sequence) {
        if (!allowed(run, *t))
            return false;
        updateProcessed(int(double(accepted) / double(n) * 100.0));
        if (isAborted())
            break;
        const Matrix4 m = getMatrixForTriangle(*t);
        if (!test(run, m))
            return recover(run, t);
        accept(run, m, t);
        ++accepted;
        if (!run.keys.empty() && run.keys.front().get() == t.get()) {
            m_LastMainVertex = t->getCentroid();
            run.keys.pop_front();
        }
        Matrix4 step = m;
        tryMoveBackIfNeeded(step, run.element, run.handler, &run.groupMap, &run.partMap, run.groups);
    }
    return false;
}

bool StartTriangleTrajectory::recalculateWay(Run &run)
{
    run.sequence.clear();
    run.sequenceHoldsStart = false;
    if (run.results.empty())
        return false;
    const TrianglePointer from = run.results.back().second;
    if (run.keys.size() > 1) {
        const Triangle &front = *run.keys[0];
        const Triangle &second = *run.keys[1];
        if (checkIfPointIsBehindTargetPlane(front.getCentroid(), m_LastMainVertex, second.getCentroid(),
                                            from->getCentroid()) &&
            checkIfPointIsBehindTargetPlane(front.getThirdPoint(), m_LastMainVertex, second.getThirdPoint(),
                                            from->getThirdPoint())) {
            m_LastMainVertex = front.getCentroid();
            QEL_LOG(qel::log::Information, Category, "point is behind - using next triangle - remove main triangle");
            run.keys.pop_front();
        }
    }
    if (run.keys.empty())
        return false;
    m_StepMatrix = from->getTransformMatrix();
    TriangleList keys = run.keys;
    keys.push_front(from);
    if (!sequenceFits(keys, run.lambda)) {
        QEL_LOG(qel::log::Warning, Category, "the path needs more than %lld steps of this lambda - aborting",
                MaxSequenceLength);
        return false;
    }
    qel::trajectory::TriangleInterpolation::calculateLineOfTriangles(keys, run.sequence, run.lambda,
                                                                      Matrix4::identity());
    return true;
}

void StartTriangleTrajectory::runPath(Run &run)
{
    // Each stepping through a sequence ends with its skipping rule, after the stepping that
    // continues from its recovery (or its skip) has ended. Kept as a count of pending rules
    // and the next stepping instead of nested calls, so that long runs with many recoveries
    // never exhaust the stack. A joint limit ends everything at once.
    size_t pendingSkips = 0;
    bool stepNext = true;
    bool firstStepping = true;
    // A tenth of a step: approaching a contact in finer passes is no progress.
    ProgressWatch progress(run.lambda / 10.0);
    while (!run.stopped) {
        if (stepNext) {
            stepNext = false;
            // A sequence that holds the start pose needs a step after it; one rebuilt from
            // the last result holds only steps, so one is enough.
            if (run.sequence.size() < (run.sequenceHoldsStart ? 2u : 1u)) {
                // Too short from the start is a problem; a way rebuilt where the path ends
                // is the run's normal end.
                if (firstStepping)
                    QEL_LOG(qel::log::Warning, Category, "Path is to short - aborting!");
                continue;
            }
            firstStepping = false;
            ++pendingSkips;
            run.continues = false;
            if (startTrajectory(run)) {
                if (!run.results.empty() && !run.keys.empty()) {
                    const Triangle &at = *run.results.back().second;
                    const Triangle &key = *run.keys.front();
                    const double left = std::max((key.getCentroid() - at.getCentroid()).length(),
                                                 (key.getThirdPoint() - at.getThirdPoint()).length());
                    if (!progress.roundGoesOn(run.keys.size(), left)) {
                        QEL_LOG(qel::log::Warning, Category,
                                "No progress towards the next key triangle in %d rounds of recovery - the run ends "
                                "with the steps so far",
                                ProgressWatch::MaxRoundsWithoutProgress);
                        run.stopped = true;
                        continue;
                    }
                }
                stepNext = recalculateWay(run);
            }
            continue;
        }
        if (pendingSkips == 0)
            break;
        --pendingSkips;
        if (!m_AllowSkipping || isAborted() || run.keys.size() < 2)
            continue;
        if (run.results.empty()) {
            QEL_LOG(qel::log::Information, Category, "no result to this point - skipping is not possible");
            continue;
        }
        QEL_LOG(qel::log::Information, Category, "skipping vertice...");
        run.keys.pop_front();
        stepNext = recalculateWay(run);
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
