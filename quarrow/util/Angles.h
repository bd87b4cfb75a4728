#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"

#include <QHash>
#include <QString>

namespace qel {
namespace collision {
class CollisionGroup;
}
namespace scene {
class SceneElement;
namespace diagram {
class SceneReferencePlane;
}
namespace fittingtools {
class SceneFittingPlane;
}
} // namespace scene
namespace util {
namespace diagram {

/// Dip and dip direction, in degrees, of a collision group's or a fitting plane's normal
/// against the scene's reference plane: the dip is the normal's inclination against the
/// reference normal (0 to 90), the dip direction the azimuth of its projection into the
/// plane from the plane's direction, in (-180, 180] or, with "settings/dipdirectionstyle"
/// 1, in [0, 360). Inputs are truncated to four decimals. A short-lived value built from
/// the plane's state at that moment; no locks, no reference to the plane kept. Undefined
/// angles are NaN ("nan" as text).
class QUARROW_EXPORT Angles
{
public:
    using Vector4 = qel::math::Vector<double, 4>;
    using Matrix = qel::math::Matrix<double, 4, 4>;

    static constexpr double epsilon = 0.0001;

    /// From the first reference plane of the global scene; all angles NaN without one.
    Angles();
    /// From that plane (not null).
    explicit Angles(const qel::scene::diagram::SceneReferencePlane *plane);

    void getAnglesFor(double *dip, double *direction, qel::collision::CollisionGroup *group, bool *side = nullptr);
    void getAnglesFor(double *dip, double *direction, qel::collision::CollisionGroup *group,
                      const qel::scene::SceneElement *element, bool *side = nullptr);
    void getAnglesFor(double *dip, double *direction, const qel::scene::fittingtools::SceneFittingPlane *plane,
                      bool *side = nullptr);
    void getAnglesFor(QString *dip, QString *direction, qel::collision::CollisionGroup *group);
    void getAnglesFor(QString *dip, QString *direction, qel::collision::CollisionGroup *group,
                      const qel::scene::SceneElement *element);
    void getAnglesFor(QString *dip, QString *direction, const qel::scene::fittingtools::SceneFittingPlane *plane);

    /// The angles of a normal under a transform (the group and plane forms end here).
    void calculate(double *dip, double *direction, const Vector4 &normal, bool inverted, bool rightAligned,
                   const Matrix *transform, bool *side = nullptr) const;
    static QString toText(double value);
    static double truncate(double value);
    int getStyle() const { return m_Style; }

private:
    void init(const qel::scene::diagram::SceneReferencePlane *plane);
    /// The azimuth of a projection into the reference plane from the reference direction,
    /// positive towards N x D, in [-pi, pi]; NaN for a zero projection or plane.
    double azimuth(const Vector4 &s) const;
    void buildElementCollisionsMap();
    static void vyrReal2String(const double *dip, const double *direction, QString *dipText, QString *directionText);

    Vector4 m_Normal;
    Vector4 m_NegatedNormal;
    Vector4 m_Direction;
    int m_Style = 0;
    QHash<const qel::collision::CollisionGroup *, const qel::scene::SceneElement *> m_Elements;
};

} // namespace diagram
} // namespace util
} // namespace qel
