/*
 * Computes and draws a cutting plane that can be turned about the segment between two points. The
 * constructor derives a start normal, the segment's direction and the tilt that lays a flat grid
 * onto the start plane; these stay fixed afterwards. setDegree stores only the angle, and
 * getNormal and drawGL each apply it afresh to the start values, so repeated turning adds up no
 * rounding error. Both must turn the same way, or the grid would show a different plane from the
 * one whose normal is handed out.
 */
#include "fennick/scene/SceneFitToLinePlane.h"

#include "fennick/geometry/PlaneFrame.h"

#include "kernel/math/Flush.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <GL/gl.h>

#include <cmath>

namespace qel {
namespace scene {
namespace fittingtools {

// This has to stay above the registration object: statics in one source file are initialised in
// order of definition, and the registration reads this name.
const QString SceneFitToLinePlane::TypeName = QStringLiteral("SceneFitToLinePlane");

namespace {

constexpr double Pi = 3.141592653589793;

/// The preview is never read from a project.
SceneElement *noElement()
{
    return nullptr;
}

const SceneElementFactory::Register registration(SceneFitToLinePlane::TypeName, &noElement);

SceneElement::Vector4 normalised4(const SceneElement::Vector4 &v)
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    // The negated test also catches NaN. A zero vector comes back unchanged instead of being
    // divided by zero.
    if (!(length > 0.0))
        return v;
    return SceneElement::Vector4(v[0] / length, v[1] / length, v[2] / length, v[3] / length);
}

} // namespace

// Both point pointers must be non-null; the points are copied, so they need not outlive the call.
SceneFitToLinePlane::SceneFitToLinePlane(SceneElement *reference, const Vector4 *a, const Vector4 *b,
                                         const QString &name)
    : SceneElement(name), mp_Reference(reference), m_FirstPoint(*a), m_SecondPoint(*b), m_Center(*a)
{
    m_Focusable = false;
    m_Internal = true;
    m_Transformable = false;
    m_Serializable = false;
    m_HasBoundingBox = false;
    m_HasScalingFactor = true;
    m_Intersectable = false;
    m_ViewOrientationEnabled = false;

    using qel::math::flushed;
    const Vector4 &p = *a;
    const Vector4 &q = *b;
    m_Direction = normalised4(Vector4(flushed(q[0] - p[0]), flushed(q[1] - p[1]), flushed(q[2] - p[2]),
                                      flushed(q[3] - p[3])));
    // The cross product is perpendicular to both points, hence also to the direction between them,
    // so the plane holds the segment at every angle. If the points lie on one line through the
    // origin, the product and the normal are zero.
    const Point3d c = Point3d(p[0], p[1], p[2]).cross(Point3d(q[0], q[1], q[2]));
    m_Normal = normalised4(Vector4(c.x(), c.y(), c.z(), 0.0));
    // This is the z axis crossed with the normal, the axis that tips z onto it. For a = (0,1,0)
    // and b = (0,0,1) the normal is (1,0,0), the tilt axis (0,1,0) and the base angle 90 degrees.
    m_TiltAxis = normalised4(Vector4(-m_Normal[1], m_Normal[0], 0.0, 0.0));
    double cz = m_Normal[2];
    if (std::abs(cz) < qel::math::NumericTraits<double>::Epsilon)
        cz = 0.0;
    // The cast to float also rounds a value such as 1.0000000000000002 to 1, where acos of the
    // double would give NaN.
    m_BaseAngle = double(std::acos(float(cz))) * 180.0 / Pi;
}

SceneFitToLinePlane::~SceneFitToLinePlane()
{
    mp_Reference.release();
}

SceneElement::Vector4 SceneFitToLinePlane::getNormal() const
{
    const double c[4] = {m_Normal[0], m_Normal[1], m_Normal[2], m_Normal[3]};
    double r[4];
    // A row vector times a rotation matrix turns the opposite way to the matrix itself, which
    // matches the negated angle in drawGL.
    qel::fittingtools::geometry::rowTimesRotation(c, Point3d(m_Direction[0], m_Direction[1], m_Direction[2]),
                                                  m_Degree / 180.0 * Pi, r);
    return normalised4(Vector4(r[0], r[1], r[2], r[3]));
}

void SceneFitToLinePlane::setDegree(double degree)
{
    m_Degree = degree;
    setChanged(PROPERTY);
}

void SceneFitToLinePlane::drawGL()
{
    const double step = 10.0 / getScalingFactor();
    // The step test rejects zero, negative and NaN steps, none of which would move the loop below
    // forward.
    if (!isVisible() || !mp_Reference || !(step > 0.0))
        return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glMultMatrixd(mp_Reference->getCompleteTransformMatrix().data());
    glColor3f(1.0f, 0.7f, 0.0f);
    glBegin(GL_LINES);
    glVertex3f(float(m_FirstPoint[0]), float(m_FirstPoint[1]), float(m_FirstPoint[2]));
    glVertex3f(float(m_SecondPoint[0]), float(m_SecondPoint[1]), float(m_SecondPoint[2]));
    glEnd();
    // OpenGL applies the last transform first: the grid is tilted from z = 0 onto the start plane,
    // turned about the segment's direction, moved to the first point, and finally placed by the
    // model's matrix.
    glTranslatef(float(m_Center[0]), float(m_Center[1]), float(m_Center[2]));
    glRotatef(float(-m_Degree), float(m_Direction[0]), float(m_Direction[1]), float(m_Direction[2]));
    glRotatef(float(m_BaseAngle), float(m_TiltAxis[0]), float(m_TiltAxis[1]), float(m_TiltAxis[2]));
    glColor3f(1.0f, 1.0f, 0.0f);
    glBegin(GL_LINES);
    // A count bounds the loop: a tiny step (a huge scaling factor) must not stall drawing.
    constexpr long MaxLines = 100000;
    long lines = 0;
    // Each pass draws one line in either direction. With a scaling factor of 1 the step is 10,
    // giving 201 passes and 402 lines.
    for (double v = -1000.0; v <= 1000.0 && lines < MaxLines; v += step, ++lines) {
        glVertex3f(float(v), -1000.0f, 0.0f);
        glVertex3f(float(v), 1000.0f, 0.0f);
        glVertex3f(-1000.0f, float(v), 0.0f);
        glVertex3f(1000.0f, float(v), 0.0f);
    }
    glEnd();
    glPopMatrix();
    glPopAttrib();
}

} // namespace fittingtools
} // namespace scene
} // namespace qel
