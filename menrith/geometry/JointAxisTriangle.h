#pragma once

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"
#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"
#include "menrith/MenrithExport.h"

namespace qel {
namespace trajectory {

/// A triangle in scene coordinates whose points 1 and 2 span a joint axis and whose point 3
/// is the apex, with the geometry derived from its points and the rigid transform that
/// carries a path's first triangle onto it. Always held through a VyrPointer; not locked
/// (one thread at a time, the command thread of a run or the scene's thread).
class MENRITH_EXPORT JointAxisTriangle : public qel::util::VyrMemoryManaged<JointAxisTriangle>
{
public:
    using Vector4 = qel::math::Vector<double, 4>;
    using Matrix4 = qel::math::Matrix<double, 4, 4>;

    JointAxisTriangle(const Vector4 &p1, const Vector4 &p2, const Vector4 &p3);
    ~JointAxisTriangle() override;

    /// Sets transform and step matrix to the identity and derives centre, normal,
    /// directions and centroid from the points; the only writer of the derived fields.
    void calculateGeometry();

    const Vector4 &getFirstPoint() const { return m_FirstPoint; }
    const Vector4 &getSecondPoint() const { return m_SecondPoint; }
    const Vector4 &getThirdPoint() const { return m_ThirdPoint; }
    const Vector4 &getAxisCenter() const { return m_AxisCenter; }
    const Vector4 &getNormal() const { return m_Normal; }
    const Vector4 &getApexDirection() const { return m_ApexDirection; }
    Vector4 getCentroid() const { return m_Centroid; }
    const Matrix4 &getTransformMatrix() const { return m_Transform; }
    const Matrix4 &getStepMatrix() const { return m_StepMatrix; }

    /// Replaces the accumulated transform; points and derived fields stay.
    void setTransformMatrix(const Matrix4 &matrix) { m_Transform = matrix; }

    /// A new triangle of m applied to this one's points, with transform m × this transform
    /// and step matrix m. This triangle is unchanged.
    qel::util::VyrPointer<JointAxisTriangle> getTransformed(const Matrix4 &m) const;

private:
    Vector4 m_FirstPoint;
    Vector4 m_SecondPoint;
    Vector4 m_ThirdPoint;
    Vector4 m_AxisCenter;
    Vector4 m_Normal;
    Vector4 m_ApexDirection;
    Vector4 m_AxisDirection;
    Vector4 m_Centroid;
    Matrix4 m_Transform;
    Matrix4 m_StepMatrix;
};

} // namespace trajectory
} // namespace qel
