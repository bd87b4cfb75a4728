/*
 * Fills the gaps between key triangles with evenly stepped poses. For each pair of keys,
 * calculateStepParameters splits the motion into a shift of the axis centre and one rotation about
 * it, and calculateNextTriangle then builds pose after pose by adding to a running angle and
 * translation. calculateLineOfTriangles drives both, puts the key itself in place of the last pose
 * and passes the accumulated transform on to the next pair, so pairs must be handled in path
 * order.
 */
#include "menrith/geometry/TriangleInterpolation.h"

#include "kernel/math/Quaternion.h"
#include "menrith/geometry/RotationHelpers.h"
#include "menrith/geometry/StepCount.h"

#include <climits>
#include <cmath>

namespace qel {
namespace trajectory {

namespace {
constexpr double HalfPi = 1.5707963267948966;
}

void TriangleInterpolation::calculateRotation(const Vector4 &u, const Vector4 &v, Vector4 &axis, double &angle,
                                              double planeOffset, const Vector4 &planeNormal)
{
    if (u == v) {
        angle = 0.0;
        return;
    }
    const float theta = std::acos(static_cast<float>(u.dot(v)) / (u.length() * v.length()));
    // Rounding can push the cosine just past 1 for nearly equal vectors, and a zero length gives
    // 0/0. Both make theta NaN, which is stored as no turn so that it cannot spread into the
    // matrices.
    if (std::isnan(theta)) {
        angle = 0.0;
        axis = u.cross(v);
        return;
    }
    const double side = static_cast<float>(v.dot(planeNormal)) - planeOffset;
    // Both branches describe the same rotation, since flipping the axis and the sign of the angle
    // cancels out. For u = (1,0,0) and v = (0,1,0) the first gives axis (0,0,-1) with +π/2, the
    // second (0,0,1) with -π/2.
    if (side >= 0.0) {
        axis = v.cross(u);
        angle = theta;
    } else {
        axis = u.cross(v);
        angle = -static_cast<double>(theta);
    }
    axis.normalize();
}

void TriangleInterpolation::calculateStepParameters(const JointAxisTriangle &a, const JointAxisTriangle &b, int &n,
                                                    Vector4 &translationStep, Vector4 &rotationAxis,
                                                    double &rotationStep, Vector4 &normalAxis, double &normalStep,
                                                    double lambda)
{
    n = 0;
    rotationStep = 0.0;
    normalStep = 0.0;
    if (!(lambda > 0.0) || !std::isfinite(lambda))
        return;
    const Vector4 centerMove = b.getAxisCenter() - a.getAxisCenter();
    // The longer of the two paths sets the count. If the centre moves 3 and the apex 4.5 with
    // lambda 1, n is 5 and the centre advances 0.6 per step.
    const double travel = std::max(centerMove.length(), (b.getThirdPoint() - a.getThirdPoint()).length());
    const double steps = stepsOfLambda(travel, lambda);
    if (!std::isfinite(steps))
        return;
    // Converting a double beyond the int range is undefined, hence the clamp before the cast.
    n = steps >= double(INT_MAX) ? INT_MAX : static_cast<int>(steps);

    // The side plane only decides which of two equivalent rotation pairs is stored.
    const Vector4 planeNormal = rotationOf(a.getNormal(), HalfPi) * a.getApexDirection();
    const double planeOffset = static_cast<float>(planeNormal.dot(a.getApexDirection()));

    double normalAngle = 0.0;
    calculateRotation(a.getNormal(), b.getNormal(), normalAxis, normalAngle, planeOffset, planeNormal);
    const Matrix4 firstTurn = normalAngle != 0.0 ? rotationOf(normalAxis, normalAngle) : Matrix4::identity();
    // Shifting and tilting a first gives it b's centre and normal, so the only turn left to
    // measure is the one between the two apex directions.
    const TrianglePointer aligned =
        a.getTransformed(Matrix4::translation(centerMove[0], centerMove[1], centerMove[2])
                         * aboutCenter(firstTurn, a.getAxisCenter()));
    Vector4 apexAxis;
    double apexAngle = 0.0;
    calculateRotation(aligned->getApexDirection(), b.getApexDirection(), apexAxis, apexAngle, planeOffset, planeNormal);

    // A pair that only turns about the line through axis centre and apex moves neither of
    // them, yet its end pose must still be reached: one step at least.
    if (n == 0 && (normalAngle != 0.0 || apexAngle != 0.0))
        n = 1;
    if (n == 0)
        return;

    if (normalAngle != 0.0)
        normalStep = normalAngle / n;
    translationStep = centerMove * (1.0 / n);
    translationStep[3] = 0.0;

    // rotationAxis stays unset here, which is allowed because calculateNextTriangle does not read
    // it when rotationStep is 0.
    if (apexAngle == 0.0 && normalAngle == 0.0)
        return;
    if (apexAngle == 0.0) {
        rotationAxis = normalAxis;
        rotationStep = normalAngle / n;
        return;
    }
    // One rotation equal to the first turn followed by the second, as an (axis, angle) pair.
    const Matrix4 combined = rotationOf(apexAxis, apexAngle) * firstTurn;
    const qel::math::Quaternion<double> q(combined);
    const qel::math::Vector<double, 3> vectorPart(q.x(), q.y(), q.z());
    const double sine = vectorPart.length();
    if (sine > 0.0) {
        rotationAxis = Vector4(vectorPart / sine, 0.0);
    } else {
        rotationAxis = Vector4(0.0, 0.0, 1.0, 0.0);
    }
    // The vector part has length sin(angle/2) and w is cos(angle/2), so a quarter turn gives 2 ·
    // atan2(0.7071, 0.7071) = π/2. Unlike acos of w, atan2 stays accurate for small angles.
    const double angle = 2.0 * std::atan2(sine, q.w());
    if (angle != 0.0)
        rotationStep = angle / n;
}

void TriangleInterpolation::calculateNextTriangle(TrianglePointer &result, const JointAxisTriangle &a,
                                                  const JointAxisTriangle &, double rotationStep, double &angle,
                                                  Matrix4 &work, const Matrix4 &base, Vector4 &translation,
                                                  const Vector4 &translationStep, const Vector4 &rotationAxis)
{
    translation += translationStep;
    angle += rotationStep;
    const Matrix4 rotation = rotationStep == 0.0 ? Matrix4::identity() : rotationOf(rotationAxis, angle);
    // The whole motion is rebuilt from a with the running sums instead of being multiplied onto
    // the previous pose, so matrix rounding does not build up over the steps.
    work = Matrix4::translation(translation[0], translation[1], translation[2]) * aboutCenter(rotation, a.getAxisCenter());
    result = a.getTransformed(base * work);
}

void TriangleInterpolation::calculateLineOfTriangles(const TriangleList &keys, TriangleList &out, double lambda,
                                                     const Matrix4 &base)
{
    TrianglePointer previous;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        const TrianglePointer &a = keys[i];
        const TrianglePointer &b = keys[i + 1];
        // getTransformed multiplies onto a's transform, so a must hold the chain so far before any
        // pose is made from it. After a skipped pair, this carries the last transform over to the
        // next key.
        if (previous)
            a->setTransformMatrix(previous->getTransformMatrix());
        int n = 0;
        Vector4 translationStep, rotationAxis, normalAxis;
        double rotationStep = 0.0, normalStep = 0.0;
        calculateStepParameters(*a, *b, n, translationStep, rotationAxis, rotationStep, normalAxis, normalStep, lambda);
        if (n <= 0)
            continue;
        Vector4 translation(0.0, 0.0, 0.0, 1.0);
        double angle = 0.0;
        Matrix4 work = Matrix4::identity();
        if (!previous)
            previous = a;
        for (int k = 0; k < n; ++k) {
            TrianglePointer next;
            calculateNextTriangle(next, *a, *b, rotationStep, angle, work, base, translation, translationStep,
                                  rotationAxis);
            out.push_back(next);
            previous = next;
        }
        // The last computed pose equals b only up to rounding, so b takes its place: three steps
        // append two new triangles and then b. previous still holds the removed pose, whose
        // transform b takes over.
        out.pop_back();
        out.push_back(b);
        b->setTransformMatrix(previous->getTransformMatrix());
    }
}

} // namespace trajectory
} // namespace qel
