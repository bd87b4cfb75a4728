// What a blocked step of the simple path does: approach the contact, let group members
// give way, deflect along the obstacle, slide, move out, break free.

#include "menrith/commands/StartTrajectory.h"

#include "kernel/math/Flush.h"
#include "kernel/util/Logger.h"
#include "kestovar/groups/CollisionGroups.h"

#include <algorithm>
#include <cmath>

namespace qel {
namespace commands {
namespace trajectory {

namespace {
const char *const Category = "trajectorycommand";
}

// Finds the pair that the later stages need: last, an accepted point, and contact, a blocked one
// whose test is the newest. Proper motion is tried first if allowed, then deflection with its
// fallbacks. Without an accepted point there is no direction to work with, and the path ends.
bool StartTrajectory::recover(Run &run, const Vector4 &p)
{
    Vector4 last, contact;
    if (!m_Approximation) {
        if (run.result.empty()) {
            QEL_LOG(qel::log::Warning, Category, "object to near - can not build up direction vector");
            dropTest(run);
            return false;
        }
        last = run.result.back();
        contact = p;
    } else {
        if (run.result.empty()) {
            QEL_LOG(qel::log::Warning, Category,
                    "Couldn't do the approximation, because there is no previous result that could be used");
            dropTest(run);
            return false;
        }
        const Vector4 start = run.result.back();
        // The gap is already as small as the last approximation step, so p serves as the contact
        // and its test is kept as the newest one.
        if ((p - start).length() <= approximationStep(m_ApproximationValue)) {
            last = start;
            contact = p;
        } else {
            // approximate() drops each test it makes, so the test of p has to go first to keep the
            // time steps in balance.
            dropTest(run);
            Vector4 target = p;
            Vector4 from = start;
            // w stays 0 until a pass meets the contact.
            Vector4 blocked(0.0, 0.0, 0.0, 0.0);
            // Every round starts at the free point the round before reached, since from is passed
            // by reference, and aims at the same target.
            for (int i = 1; i <= m_ApproximationValue; ++i)
                approximate(run, approximationStep(i), target, from, blocked);
            if (isAborted())
                return false;
            // Nothing was gained on the way to the contact, and fewer than three results are too
            // few to go on with.
            if (from == start && run.result.size() < 3) {
                QEL_LOG(qel::log::Warning, Category, "object to near - can not build up direction vector");
                return false;
            }
            last = start;
            if (!(from == start)) {
                // The last free point is taken as a step of its own, the element moved there.
                if (test(run, from)) {
                    // accept() takes the newest test, so from was tested once more: approximate()
                    // had dropped the time step of its own probe.
                    accept(run, from);
                    last = from;
                } else {
                    dropTest(run);
                }
            }
            // Without a pass (an approximation value below 1) the blocked point is the contact.
            contact = blocked[3] == 1.0 ? blocked : p;
            // Run for its time step and not for its answer, so that the contact is the newest test
            // again for materialize() and the stages after it.
            test(run, contact);
        }
    }
    Vector4 direction = contact - last;
    // What follows reads the blocked test's time step.
    materialize(run);
    if (m_AllowProperMotion) {
        // info keeps pointers to the locals direction and last and to run, so it is valid only
        // within this call.
        NormalTrajectoryInfo info(this, &direction, &last, &run);
        Matrix4 step = getNextStep(run.element, contact);
        // A true result below says only that proper motion dealt with the step. Whether the path
        // goes on is what the info object left in this flag, so it must not hold an old value.
        run.continues = false;
        if (canDoProperMotion(&info, run.lambda, run.element, run.handler, step, &run.groupMap, &run.partMap, run.groups))
            return run.continues;
    }
    qel::math::Vector<float, 3> axis;
    double angle = 0.0;
    Vector4 deflected = deflect(run, direction, last, contact, axis, angle);
    return afterDeflectionHandling(run, contact, direction, last, deflected, axis, angle);
}

// Walks from the free point towards the target in steps of s until a test is blocked; from ends at
// the last free candidate and contact at the blocked one. For a length of 1 and s = 0.3 the
// candidates lie at 0.3, 0.6, 0.9 and then the target itself. If 0.9 is blocked, from is 0.6 and
// contact is 0.9.
TrajectoryCommand::Vector4 StartTrajectory::approximate(Run &run, double s, Vector4 &target, Vector4 &from,
                                                        Vector4 &contact)
{
    const Vector4 d = target - from;
    const double length = d.length();
    // Nothing to refine at this step size; from and contact keep the values of the round before.
    if (length <= s)
        return from;
    updateText(QStringLiteral("approximating..."));
    const double f = s / length;
    double t = f;
    double remaining = length;
    const Vector4 start = from;
    while (remaining > 0.0 && !isAborted()) {
        Vector4 candidate = target;
        // The last stretch is shorter than s, so the target is tested instead of a point beyond
        // it.
        if (!(s > remaining)) {
            candidate = start + d * t;
            t += f;
        }
        updateText(QStringLiteral("approximating with ") + QString::number(s, 'g', 6));
        const bool free = test(run, candidate);
        dropTest(run);
        if (!free) {
            contact = candidate;
            break;
        }
        from = candidate;
        remaining = (target - from).length();
    }
    return from;
}

TrajectoryCommand::Vector4 StartTrajectory::deflect(Run &run, Vector4 &direction, Vector4 &last, Vector4 &contact,
                                                    qel::math::Vector<float, 3> &axis, double &angle)
{
    // The obstacle's direction is read from the newest time step, which may still be pending when
    // the test was answered without a pass.
    materialize(run);
    return deflectAlongObstacle(run, direction, last, contact, axis, angle);
}

// Tries the ways past an obstacle in order: slide if the first deflected point is free, otherwise
// move out, and break free last. Points are recorded as they are accepted, so a slide that fails
// later keeps those it made.
bool StartTrajectory::afterDeflectionHandling(Run &run, Vector4 &contact, Vector4 &direction, Vector4 &last,
                                              Vector4 &deflected, qel::math::Vector<float, 3> &axis, double &angle)
{
    // Getting its own start point back stands for no deflection at all.
    if (deflected == last) {
        QEL_LOG(qel::log::Information, Category, "deflection not possible - stop");
        return false;
    }
    Vector4 first = calculatePointBasedOnRotation(last, deflected, run.lambda);
    Vector4 breakFree;
    if (test(run, first)) {
        // Slide along the obstacle.
        accept(run, first);
        // unit is the direction handed to deflect(), step the full stride of each attempt to go
        // straight on. A direction of (3, 4, 0) gives the length 5, the unit (0.6, 0.8, 0) and the
        // step (3, 4, 0). A zero direction is left alone, as it cannot be normalised.
        Vector4 unit = direction;
        const double length = direction.length();
        if (length > 0.0)
            unit.normalize();
        const Vector4 step = unit * length;
        Vector4 previous = first;
        // Axis and angle of the last deflection that led to a free point. deflect() overwrites
        // axis and angle in each round, and the second attempt below needs the older pair.
        qel::math::Vector<float, 3> slideAxis = axis;
        double slideAngle = angle;
        for (int slide = 0;; ++slide) {
            if (isAborted())
                return false;
            // Each round that does not return accepts a point, so without this bound a slide could
            // go round an obstacle without end.
            if (slide >= MaxSlideSteps) {
                QEL_LOG(qel::log::Warning, Category, "slide stopped after %d steps", MaxSlideSteps);
                return false;
            }
            // The original direction is tried first in every round. As soon as it is free, the
            // slide is over and the way is rebuilt from there.
            Vector4 next = previous + step;
            if (test(run, next)) {
                accept(run, next);
                run.continues = true;
                run.continueFrom = next;
                return true;
            }
            if (isAborted()) {
                dropTest(run);
                return false;
            }
            // Needs the blocked test of next as the newest one, so nothing may be tested or
            // dropped between the two.
            Vector4 along = deflect(run, unit, previous, next, axis, angle);
            if (along == previous) {
                // No deflection here: the slide would stand where it is for ever.
                QEL_LOG(qel::log::Information, Category, "deflection not possible - stop");
                return false;
            }
            const Vector4 slid = calculatePointBasedOnRotation(previous, along, run.lambda);
            if (test(run, slid)) {
                slideAxis = axis;
                slideAngle = angle;
                accept(run, slid);
                previous = slid;
                continue;
            }
            dropTest(run);
            // The new deflection is blocked, so the same blocked point is turned by the axis and
            // angle that worked last.
            Vector4 turned = rotate(slideAxis, next, previous, slideAngle);
            const Vector4 around = calculatePointBasedOnRotation(previous, turned, run.lambda);
            if (test(run, around)) {
                accept(run, around);
                previous = around;
                continue;
            }
            dropTest(run);
            if (tryBreakFree(run, axis, angle, previous, next, breakFree)) {
                run.continues = true;
                run.continueFrom = breakFree;
                return true;
            }
            QEL_LOG(qel::log::Information, Category, "break free failed - stop");
            return false;
        }
    }
    // Move out.
    dropTest(run);
    // Points from the contact to the blocked deflected point. If the two coincide it stays zero,
    // outApproximation() returns false and breaking free is tried next.
    Vector4 out = first - contact;
    if (out.length() > 0.0)
        out.normalize();
    Vector4 away;
    const bool outside = outApproximation(run, 0.1, first, out, away);
    if (isAborted())
        return false;
    if (outside) {
        // The free point found outside only gives the direction; the point derived from it with
        // lambda is a different one and needs its own test.
        const Vector4 moved = calculatePointBasedOnRotation(last, away, run.lambda);
        if (test(run, moved)) {
            accept(run, moved);
            run.continues = true;
            run.continueFrom = moved;
            return true;
        }
        dropTest(run);
    }
    if (tryBreakFree(run, axis, angle, last, contact, breakFree)) {
        run.continues = true;
        run.continueFrom = breakFree;
        return true;
    }
    QEL_LOG(qel::log::Information, Category, "break free failed - stop");
    return false;
}

bool StartTrajectory::outApproximation(Run &run, double s, Vector4 &start, Vector4 &direction, Vector4 &free)
{
    updateText(QStringLiteral("out approximation..."));
    if (isAborted() || direction.length() == 0.0)
        return false;
    Vector4 q = start;
    for (int i = 1;; ++i) {
        // Each step is longer than the one before: with s = 0.1 the steps are 1.1, 1.2 and 1.3, so
        // the points lie 1.1, 2.3 and 3.6 from start. A limit of 3 ends the search before the
        // third is tested.
        q = q + direction * (1.0 + i * s);
        // Beyond the limit every partner is behind: there is no free point on this line.
        if ((q - start).length() > run.moveOutLimit) {
            QEL_LOG(qel::log::Warning, Category, "no free position found to move out to");
            return false;
        }
        const bool isFree = test(run, q);
        // Dropped whether free or not, since this is only a probe; the caller tests the point it
        // really takes.
        dropTest(run);
        if (isFree) {
            free = Vector4(q[0], q[1], q[2], 1.0);
            return true;
        }
        if (isAborted())
            return false;
    }
}

// Turns further round the axis in equal steps until a candidate is free. With steps of 10 and a
// maximum of 30 there are three attempts, at 10, 20 and 30 degrees beyond the angle passed in.
// That angle is changed in place and keeps the last value tried.
bool StartTrajectory::tryBreakFree(Run &run, qel::math::Vector<float, 3> &axis, double &angle, Vector4 &start,
                                   Vector4 &centre, Vector4 &free)
{
    // Steps of 0 degrees or less would turn nowhere for ever; no axis, nowhere to turn.
    if (!m_BreakFree || m_DegreeSteps <= 0 || axis.length() == 0.0f)
        return false;
    int degrees = m_DegreeSteps;
    if (degrees > m_DegreeMax)
        return false;
    for (;;) {
        if (isAborted())
            return false;
        updateText(QStringLiteral("break free with ") + QString::number(degrees) +
                   QStringLiteral(" degrees to the last vector"));
        // degrees only counts against the maximum; the rotation uses angle, which is in radians,
        // hence the factor.
        angle += m_DegreeSteps * 0.017453292519943295;
        Vector4 turned = rotate(axis, centre, start, angle);
        const Vector4 candidate = calculatePointBasedOnRotation(start, turned, run.lambda);
        if (test(run, candidate)) {
            accept(run, candidate);
            free = candidate;
            return true;
        }
        dropTest(run);
        degrees += m_DegreeSteps;
        if (degrees > m_DegreeMax)
            return false;
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
