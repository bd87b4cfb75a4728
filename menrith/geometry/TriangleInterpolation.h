#pragma once

#include "menrith/MenrithExport.h"
#include "menrith/geometry/JointAxisTriangle.h"

#include <deque>

namespace qel {
namespace trajectory {

/// Turns a triangle path's key triangles (one rigid triangle in several poses) into the
/// stepped sequence the triangle command walks: between two keys neither the joint-axis
/// centre nor the apex moves more than lambda per step, and the triangle turns evenly.
/// Stateless; all angles radians, all lengths scene units. Rotation pairs (axis, angle) turn
/// clockwise when seen from the tip of the unit axis.
class MENRITH_EXPORT TriangleInterpolation
{
public:
    using Vector4 = JointAxisTriangle::Vector4;
    using Matrix4 = JointAxisTriangle::Matrix4;
    using TrianglePointer = qel::util::VyrPointer<JointAxisTriangle>;
    using TriangleList = std::deque<TrianglePointer>;

    /// Appends the stepped sequence of every pair of consecutive keys to out (the first key
    /// itself is not appended). The keys are shared, not copied: where the path reaches a
    /// key, out holds that key, and its transform is set to continue the chain from the
    /// first key. base is applied last to every intermediate step. A non-positive or
    /// non-finite lambda appends nothing.
    static void calculateLineOfTriangles(const TriangleList &keys, TriangleList &out, double lambda,
                                         const Matrix4 &base);

    /// The step parameters of the pair a → b. n is 0 only when a and b have the same pose
    /// up to lambda (no move and no turn); the pair is then skipped by the caller.
    static void calculateStepParameters(const JointAxisTriangle &a, const JointAxisTriangle &b, int &n,
                                        Vector4 &translationStep, Vector4 &rotationAxis, double &rotationStep,
                                        Vector4 &normalAxis, double &normalStep, double lambda);

    /// Advances the running state (accumulated angle and translation) by one step and
    /// returns in result the next triangle from a towards b; work receives the whole motion
    /// from a.
    static void calculateNextTriangle(TrianglePointer &result, const JointAxisTriangle &a, const JointAxisTriangle &b,
                                      double rotationStep, double &angle, Matrix4 &work, const Matrix4 &base,
                                      Vector4 &translation, const Vector4 &translationStep, const Vector4 &rotationAxis);

    /// The rotation (axis, angle) that carries u onto v; the side plane (offset, normal)
    /// chooses which of the two equivalent pairs is stored. Equal vectors give angle 0 and
    /// leave axis as it was.
    static void calculateRotation(const Vector4 &u, const Vector4 &v, Vector4 &axis, double &angle,
                                  double planeOffset, const Vector4 &planeNormal);
};

} // namespace trajectory
} // namespace qel
