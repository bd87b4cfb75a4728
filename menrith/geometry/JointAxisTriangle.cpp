/*
 * Derives a triangle's axis centre, normal, directions and centroid from its three points, and
 * makes moved copies. A copy goes through the constructor, so its derived fields always match its
 * points.
 */
#include "menrith/geometry/JointAxisTriangle.h"

namespace qel {
namespace trajectory {

JointAxisTriangle::JointAxisTriangle(const Vector4 &p1, const Vector4 &p2, const Vector4 &p3)
    : m_FirstPoint(p1), m_SecondPoint(p2), m_ThirdPoint(p3)
{
    calculateGeometry();
}

JointAxisTriangle::~JointAxisTriangle() = default;

void JointAxisTriangle::calculateGeometry()
{
    m_Transform = Matrix4::identity();
    m_StepMatrix = Matrix4::identity();
    m_AxisCenter = m_FirstPoint + (m_SecondPoint - m_FirstPoint) * 0.5;
    // (p3 - p1) x (p2 - p1): counter-clockwise points seen from the viewer face away from it.
    m_Normal = (m_ThirdPoint - m_FirstPoint).cross(m_SecondPoint - m_FirstPoint);
    // Clearing w first keeps it out of the length that normalize divides by.
    m_Normal[3] = 0.0;
    m_Normal.normalize();
    m_ApexDirection = (m_ThirdPoint - m_AxisCenter).getNormalized();
    m_AxisDirection = (m_SecondPoint - m_FirstPoint).getNormalized();
    m_Centroid = (m_FirstPoint + m_SecondPoint + m_ThirdPoint) / 3.0;
}

qel::util::VyrPointer<JointAxisTriangle> JointAxisTriangle::getTransformed(const Matrix4 &m) const
{
    qel::util::VyrPointer<JointAxisTriangle> moved(
        new JointAxisTriangle(m * m_FirstPoint, m * m_SecondPoint, m * m_ThirdPoint));
    // The constructor has just reset both matrices to the identity, so they are set afterwards.
    // With m on the left, the earlier motion applies first.
    moved->m_Transform = m * m_Transform;
    moved->m_StepMatrix = m;
    return moved;
}

} // namespace trajectory
} // namespace qel
