#include "menrith/geometry/JointConstraints.h"

#include "menrith/geometry/RotationHelpers.h"

namespace qel {
namespace trajectory {

namespace {
// Points exactly on a radius count as inside, up to this slack for rounding.
constexpr double RadiusTolerance = 0.000001;
}

JointConstraints::JointConstraints(const qel::util::VyrPointer<JointAxisTriangle> &reference, double radiusOne,
                                   double radiusTwo, double apexAngleFrom, double apexAngleTo)
    : m_Reference(reference), m_RadiusOne(radiusOne), m_RadiusTwo(radiusTwo), m_ApexAngleFrom(apexAngleFrom),
      m_ApexAngleTo(apexAngleTo)
{
    m_ReferenceAxis = (reference->getSecondPoint() - reference->getFirstPoint()).getNormalized();
    m_PlaneNormal = reference->getNormal();
    // Zero up to rounding: the plane passes through the origin and only classifies directions.
    m_PlaneOffset = static_cast<float>(reference->getApexDirection().dot(m_PlaneNormal));
}

bool JointConstraints::isAllowed(const JointAxisTriangle &c) const
{
    const JointAxisTriangle &r = *m_Reference;
    if (m_RadiusOne != 0.0 && (c.getFirstPoint() - r.getFirstPoint()).length() >= m_RadiusOne + RadiusTolerance)
        return false;
    if (m_RadiusTwo != 0.0 && (c.getSecondPoint() - r.getSecondPoint()).length() >= m_RadiusTwo + RadiusTolerance)
        return false;
    if (m_ApexAngleFrom == 0.0 && m_ApexAngleTo == 0.0)
        return true;

    // Remove the tilt of the candidate's joint axis before measuring the apex swing.
    const Vector4 axis = (c.getSecondPoint() - c.getFirstPoint()).getNormalized();
    const double tilt = m_ReferenceAxis.getAngle(axis);
    const Vector4 turnAxis = axis.cross(m_ReferenceAxis);
    Vector4 v = c.getApexDirection();
    if (turnAxis.xyz() != qel::math::Vector<double, 3>() && tilt == tilt)
        v = rotationCarrying(turnAxis, tilt) * v;

    const double swing = r.getApexDirection().getAngle(v);
    const double side = static_cast<float>(v.dot(m_PlaneNormal)) - m_PlaneOffset;
    const double limit = side > 0.0 ? m_ApexAngleFrom : m_ApexAngleTo;
    return !(limit != 0.0 && swing > limit);
}

} // namespace trajectory
} // namespace qel
