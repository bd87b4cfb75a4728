#pragma once

#include "menrith/MenrithExport.h"
#include "menrith/geometry/JointAxisTriangle.h"

namespace qel {
namespace trajectory {

/// The limits of a triangle run against its reference triangle (the path's first): how far
/// each end of the joint axis may wander and how far the apex may swing above or below the
/// reference plane. A limit of 0 switches its test off. Keeps the reference alive.
class MENRITH_EXPORT JointConstraints
{
public:
    using Vector4 = JointAxisTriangle::Vector4;

    /// Radii in scene units, apex angles in radians.
    JointConstraints(const qel::util::VyrPointer<JointAxisTriangle> &reference, double radiusOne,
                     double radiusTwo, double apexAngleFrom, double apexAngleTo);

    /// True when the candidate keeps every limit that is switched on. A degenerate candidate
    /// (no apex direction) has no measurable swing and passes the apex test.
    bool isAllowed(const JointAxisTriangle &candidate) const;

private:
    qel::util::VyrPointer<JointAxisTriangle> m_Reference;
    double m_RadiusOne;
    double m_RadiusTwo;
    double m_ApexAngleFrom;
    double m_ApexAngleTo;
    Vector4 m_ReferenceAxis;
    double m_PlaneOffset;
    Vector4 m_PlaneNormal;
};

} // namespace trajectory
} // namespace qel
