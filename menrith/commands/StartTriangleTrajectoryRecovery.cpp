// What a blocked step of the triangle path does: approach the contact in finer steps, let
// group members give way, deflect along the obstacle, slide, move out, break free. Every
// candidate is a pose of the last triangle and is checked against the joint limits first.

#include "menrith/commands/StartTriangleTrajectory.h"

#include "kernel/util/Logger.h"
#include "menrith/geometry/TriangleInterpolation.h"

#include <algorithm>

namespace qel {
namespace commands {
namespace trajectory {

namespace {

const char *const Category = "trajectorycommand";

/// Empties the two saved time steps on every way out of a recovery: a copy left behind
/// would be cleaned by a later step of the run while its test is gone.
class SavedStepsGuard
{
public:
    SavedStepsGuard(TrajectoryCommand::GroupsCopy &first, qel::collision::ElementMatrixMap &firstPoses,
                    TrajectoryCommand::GroupsCopy &second, qel::collision::ElementMatrixMap &secondPoses,
                    void (*clean)(TrajectoryCommand::GroupsCopy &, qel::collision::ElementMatrixMap &))
        : m_First(first), m_FirstPoses(firstPoses), m_Second(second), m_SecondPoses(secondPoses), mp_Clean(clean)
    {
    }
    ~SavedStepsGuard()
    {
        mp_Clean(m_First, m_FirstPoses);
        mp_Clean(m_Second, m_SecondPoses);
    }

private:
    TrajectoryCommand::GroupsCopy &m_First;
    qel::collision::ElementMatrixMap &m_FirstPoses;
    TrajectoryCommand::GroupsCopy &m_Second;
    qel::collision::ElementMatrixMap &m_SecondPoses;
    void (*mp_Clean)(TrajectoryCommand::GroupsCopy &, qel::collision::ElementMatrixMap &);
};

} // namespace

bool StartTriangleTrajectory::recover(Run &run, TrianglePointer blocked)
{
    SavedStepsGuard guard(m_FirstGroupsCopy, m_FirstMatricesCopy, m_SecondGroupsCopy, m_SecondMatricesCopy,
                          &TrajectoryCommand::cleanUpCopy);
    if (run.results.empty()) {
        QEL_LOG(qel::log::Warning, Category,
                m_Approximation ? "Couldn't do the approximation, because there is no previous result that could be used"
                                : "object to near - can not build up direction vector");
        dropTest(run);
        return false;
    }
    TrianglePointer last = run.results.back().second;
    if (m_Approximation &&
        (blocked->getCentroid() - last->getCentroid()).length() > approximationStep(m_ApproximationValue)) {
        // The blocked test goes aside; the passes aim at the blocked triangle, each from the
        // last free one the passes before it found.
        materialize(run);
        makeCopyTo(run.groups, m_SecondGroupsCopy, true, m_SecondMatricesCopy);
        const TrianglePointer target = blocked;
        TrianglePointer current = last;
        for (int i = 1; i <= m_ApproximationValue; ++i) {
            current = approximate(run, target, approximationStep(i), current, blocked);
            if (halted(run))
                return false;
        }
        // The candidates' tests were dropped: the two steps kept of them are made now, at
        // their poses, each on the steps the candidate's own test stood on.
        if (blocked.get() != target.get()) {
            Matrix4 at = getMatrixForTriangle(*blocked);
            calculateCollision(run.element, run.handler, at, &run.groupMap, &run.partMap, run.groups, true);
            makeCopyTo(run.groups, m_SecondGroupsCopy, true, m_SecondMatricesCopy);
        }
        if (current.get() == last.get()) {
            if (run.results.size() < 3) {
                QEL_LOG(qel::log::Warning, Category, "object to near - can not build up direction vector");
                return false;
            }
        } else {
            // The last free triangle is taken as a step of its own with its test's time step,
            // the element moved there.
            Matrix4 at = getMatrixForTriangle(*current);
            calculateCollision(run.element, run.handler, at, &run.groupMap, &run.partMap, run.groups, true);
            accept(run, at, current);
            last = current;
        }
        // The contact found last is the blocked step from here on.
        insertCopy(run.groups, m_SecondGroupsCopy, m_SecondMatricesCopy);
    }

    // What follows reads the blocked test's time step.
    materialize(run);
    Matrix4 blockedMatrix = getMatrixForTriangle(*blocked);
    m_StepMatrix = blockedMatrix;
    if (m_AllowProperMotion) {
        AdvancedTrajectoryInfo info(this, last, blocked, &run);
        run.continues = false;
        if (canDoProperMotion(&info, run.lambda, run.element, run.handler, blockedMatrix, &run.groupMap, &run.partMap,
                              run.groups))
            return run.continues;
    }
    qel::math::Vector<float, 3> axis;
    double angle = 0.0;
    const Vector4 deflected = deflect(run, *last, *blocked, axis, angle);
    return afterDeflectionHandling(run, blocked->getCentroid(), blocked->getCentroid() - last->getCentroid(),
                                   last->getCentroid(), deflected, axis, angle);
}

StartTriangleTrajectory::TrianglePointer StartTriangleTrajectory::approximate(Run &run, const TrianglePointer &to,
                                                                              double s, const TrianglePointer &from,
                                                                              TrianglePointer &blocked)
{
    const double d = std::max((to->getThirdPoint() - from->getThirdPoint()).length(),
                              (to->getAxisCenter() - from->getAxisCenter()).length());
    if (d <= s)
        return from;
    updateText(QStringLiteral("approximating with ") + QString::number(s, 'g', 6));
    using qel::trajectory::TriangleInterpolation;
    int n = 0;
    Vector4 translationStep, rotationAxis, normalAxis;
    double rotationStep = 0.0, normalStep = 0.0;
    TriangleInterpolation::calculateStepParameters(*from, *to, n, translationStep, rotationAxis, rotationStep,
                                                   normalAxis, normalStep, s);
    Vector4 translation(0.0, 0.0, 0.0, 1.0);
    double angle = 0.0;
    Matrix4 work = Matrix4::identity();
    TrianglePointer result = from;
    for (int k = 0; k < n; ++k) {
        TrianglePointer candidate;
        TriangleInterpolation::calculateNextTriangle(candidate, *from, *to, rotationStep, angle, work,
                                                     Matrix4::identity(), translation, translationStep, rotationAxis);
        if (!allowed(run, *candidate) || isAborted())
            return result;
        // Only the last free and the last blocked candidate's steps are kept (the recovery
        // makes them): every test is dropped.
        const bool free = test(run, getMatrixForTriangle(*candidate));
        dropTest(run);
        if (!free) {
            blocked = candidate;
            return result;
        }
        result = candidate;
    }
    return result;
}

TrajectoryCommand::Vector4 StartTriangleTrajectory::deflect(Run &run, const Triangle &last, const Triangle &blocked,
                                                            qel::math::Vector<float, 3> &axis, double &angle)
{
    materialize(run);
    return deflectAlongObstacle(run, blocked.getCentroid() - last.getCentroid(), last.getCentroid(),
                                blocked.getCentroid(), axis, angle);
}

bool StartTriangleTrajectory::afterDeflectionHandling(Run &run, const Vector4 &blockedPoint, const Vector4 &direction,
                                                      const Vector4 &lastPoint, const Vector4 &deflected,
                                                      qel::math::Vector<float, 3> &axis, double &angle)
{
    if (deflected == lastPoint) {
        QEL_LOG(qel::log::Information, Category, "deflection not possible - stop");
        return false;
    }
    const TrianglePointer last = run.results.back().second;
    const TrianglePointer first = getTriangleTowards(lastPoint, deflected, run.lambda, *last);
    if (!allowed(run, *first))
        return false;
    const Matrix4 firstMatrix = getMatrixForTriangle(*first);
    if (test(run, firstMatrix)) {
        // Slide along the obstacle, each step from where the element stands.
        accept(run, firstMatrix, first);
        Vector4 unit = direction;
        const double length = direction.length();
        if (length > 0.0)
            unit.normalize();
        const Vector4 step = unit * length;
        Vector4 previous = first->getCentroid();
        qel::math::Vector<float, 3> slideAxis = axis;
        double slideAngle = angle;
        for (int slide = 0;; ++slide) {
            if (halted(run))
                return false;
            if (slide >= MaxSlideSteps) {
                QEL_LOG(qel::log::Warning, Category, "slide stopped after %d steps", MaxSlideSteps);
                return false;
            }
            const Vector4 next = previous + step;
            const TrianglePointer ahead = getTriangleAtPoint(next, *run.results.back().second);
            if (!allowed(run, *ahead))
                return false;
            if (test(run, getMatrixForTriangle(*ahead))) {
                accept(run, getMatrixForTriangle(*ahead), ahead);
                return true;
            }
            if (isAborted()) {
                dropTest(run);
                return false;
            }
            const Vector4 along = deflect(run, *run.results.back().second, *ahead, axis, angle);
            if (along == previous) {
                // No deflection here: the slide would stand where it is for ever.
                QEL_LOG(qel::log::Information, Category, "deflection not possible - stop");
                return false;
            }
            const TrianglePointer slid = getTriangleTowards(previous, along, run.lambda, *run.results.back().second);
            if (!allowed(run, *slid))
                return false;
            if (test(run, getMatrixForTriangle(*slid))) {
                slideAxis = axis;
                slideAngle = angle;
                accept(run, getMatrixForTriangle(*slid), slid);
                previous = slid->getCentroid();
                continue;
            }
            dropTest(run);
            const Vector4 turned = rotate(slideAxis, next, previous, slideAngle);
            const TrianglePointer around = getTriangleTowards(previous, turned, run.lambda, *run.results.back().second);
            if (tryStep(run, around)) {
                previous = around->getCentroid();
                continue;
            }
            if (halted(run))
                return false;
            if (tryBreakFree(run, axis, angle, previous, next))
                return true;
            if (!halted(run))
                QEL_LOG(qel::log::Information, Category, "break free failed - stop");
            return false;
        }
    }
    // Move out: away from the contact along the deflected direction until free.
    dropTest(run);
    Vector4 out = deflected - blockedPoint;
    if (out.length() > 0.0)
        out.normalize();
    Vector4 away;
    const bool outside = outApproximation(run, 0.1, deflected, out, away);
    if (halted(run))
        return false;
    if (outside) {
        if (tryStep(run, getTriangleTowards(lastPoint, away, run.lambda, *last)))
            return true;
        if (halted(run))
            return false;
    }
    if (tryBreakFree(run, axis, angle, lastPoint, blockedPoint))
        return true;
    if (!halted(run))
        QEL_LOG(qel::log::Information, Category, "break free failed - stop");
    return false;
}

bool StartTriangleTrajectory::outApproximation(Run &run, double s, const Vector4 &start, const Vector4 &direction,
                                               Vector4 &free)
{
    updateText(QStringLiteral("out approximation..."));
    if (halted(run) || direction.length() == 0.0)
        return false;
    const TrianglePointer last = run.results.back().second;
    Vector4 q = start;
    for (int i = 1;; ++i) {
        q = q + direction * (1.0 + i * s);
        // Beyond the limit every partner is behind: there is no free position on this line.
        if ((q - start).length() > run.moveOutLimit) {
            QEL_LOG(qel::log::Warning, Category, "no free position found to move out to");
            return false;
        }
        // The probe is the last triangle placed at q: the pose the element would have there.
        const bool isFree = test(run, getMatrixForTriangle(*getTriangleAtPoint(q, *last)));
        dropTest(run);
        if (isFree) {
            free = Vector4(q[0], q[1], q[2], 1.0);
            return true;
        }
        if (isAborted())
            return false;
    }
}

bool StartTriangleTrajectory::tryBreakFree(Run &run, qel::math::Vector<float, 3> &axis, double &angle,
                                           const Vector4 &start, const Vector4 &centre)
{
    // Steps of 0 degrees or less would turn nowhere for ever; no axis, nowhere to turn.
    if (!m_BreakFree || m_DegreeSteps <= 0 || axis.length() == 0.0f)
        return false;
    int degrees = m_DegreeSteps;
    if (degrees > m_DegreeMax)
        return false;
    for (;;) {
        if (halted(run))
            return false;
        updateText(QStringLiteral("break free with ") + QString::number(degrees) +
                   QStringLiteral(" degrees to the last vector"));
        angle += m_DegreeSteps * 0.017453292519943295;
        const Vector4 turned = rotate(axis, centre, start, angle);
        if (tryStep(run, getTriangleTowards(start, turned, run.lambda, *run.results.back().second)))
            return true;
        if (halted(run))
            return false;
        degrees += m_DegreeSteps;
        if (degrees > m_DegreeMax)
            return false;
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
