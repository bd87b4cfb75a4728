#pragma once

#include "fennick/FennickExport.h"

#include "ostrel/scene/SceneElement.h"

namespace qel {
namespace scene {
namespace fittingtools {

/// The preview of the "Fit to line" dialog: the segment between the two picked points and
/// a grid in the candidate cutting plane, which the dialog turns about the segment by
/// 0 to 180 degrees. Internal, not serialised and never made by the element factory.
/// Points are in the model's own coordinates; the element holds a counted reference to
/// the model. setDegree runs on the application thread, drawGL under the GL context.
class FENNICK_EXPORT SceneFitToLinePlane : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneFitToLinePlane"

    SceneFitToLinePlane(SceneElement *reference, const Vector4 *a, const Vector4 *b, const QString &name);
    ~SceneFitToLinePlane() override;

    QString getTypeName() const override { return TypeName; }

    Handle getReference() const { return mp_Reference; }
    const Vector4 &getFirstPoint() const { return m_FirstPoint; }
    const Vector4 &getSecondPoint() const { return m_SecondPoint; }
    /// The cutting plane's unit normal: the start normal (of the plane through the
    /// model's origin, a and b) turned about the line from a to b by -degree.
    Vector4 getNormal() const;
    double getDegree() const { return m_Degree; }
    void setDegree(double degree);

protected:
    void drawGL() override;
    void initializeGL() override {}

private:
    Handle mp_Reference;
    Vector4 m_FirstPoint;
    Vector4 m_SecondPoint;
    Vector4 m_Center;
    Vector4 m_Direction;
    Vector4 m_TiltAxis;
    Vector4 m_Normal;
    double m_Degree = 0.0;
    double m_BaseAngle = 0.0;
};

} // namespace fittingtools
} // namespace scene
} // namespace qel
