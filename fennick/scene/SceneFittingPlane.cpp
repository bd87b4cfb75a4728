/*
 * Turns a fitted base point, normal and set of triangles into a grid rectangle, and draws it in
 * the model's frame. A plane built from triangles gets its rotation first, then its extents,
 * measured after that rotation lays the plane flat; drawing applies the rotation the other way. A
 * plane made empty takes rotation, extents and triangles from loadFrom, and its normal only when
 * initFunction hands it the model. The setters change how the plane looks or is read, not the
 * stored geometry.
 */
#include "fennick/scene/SceneFittingPlane.h"

#include "fennick/geometry/PlaneFrame.h"
#include "fennick/gui/SceneFittingPlaneGUI.h"

#include "kernel/math/Flush.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QDockWidget>

#include <GL/gl.h>

#include <cmath>
#include <limits>

namespace qel {
namespace scene {
namespace fittingtools {

const QString SceneFittingPlane::TypeName = QStringLiteral("SceneFittingPlane");

namespace {
// Runs while the library's statics are set up. TypeName must stay defined above it, since statics
// within one source file are initialised from top to bottom.
const SceneElementFactory::Register registration(SceneFittingPlane::TypeName, &SceneFittingPlane::createElement);
using qel::fittingtools::geometry::PlaneFrame;
}

SceneFittingPlane::SceneFittingPlane(SceneElement *reference, const double *normal, const double *base,
                                     const TriangleQueue *triangles, QString name)
    : SceneElement(name),
      mp_Reference(reference),
      m_PlaneNormal(0.0, 0.0, 0.0, 0.0),
      m_PlaneBase(0.0, 0.0, 0.0, 1.0),
      m_PlaneOrientation(0.0, 0.0, 0.0, 0.0),
      m_PlaneColor(0, 177, 0, 255),
      m_AreaColor(177, 177, 0, 255),
      mp_Self(std::make_shared<SceneFittingPlane *>(this))
{
    m_Focusable = true;
    m_Internal = false;
    m_Transformable = false;
    m_Reparentable = false;
    m_Serializable = true;
    m_HasBoundingBox = false;
    m_HasScalingFactor = true;
    m_Intersectable = false;
    m_ViewOrientationEnabled = false;
    m_HasCustomGUI = true;

    if (base)
        m_PlaneBase = Vector4(base[0], base[1], base[2], 1.0);
    if (!normal) {
        // w = 1: not set yet (a loaded plane gets it in initFunction).
        m_PlaneNormal = Vector4(0.0, 0.0, 0.0, 1.0);
    } else {
        Point3d n(normal[0], normal[1], normal[2]);
        if (n.x() == 0.0 && n.y() == 0.0 && n.z() == 0.0)
            n = Point3d(0.0, 0.0, 1.0);
        else
            n.Normalize();
        m_PlaneNormal = Vector4(n.x(), n.y(), n.z(), 0.0);
    }
    if (!triangles)
        return;
    m_Triangles = *triangles;
    // Uses the normalised normal. Axis and angle must both be stored before computeRectangle,
    // which reads them from the members.
    const Point3d n(m_PlaneNormal[0], m_PlaneNormal[1], m_PlaneNormal[2]);
    const PlaneFrame frame = qel::fittingtools::geometry::planeFrame(n);
    m_PlaneOrientation = Vector4(frame.axis.x(), frame.axis.y(), frame.axis.z(), 0.0);
    m_Degree = frame.degree;
    computeRectangle();
}

SceneFittingPlane::~SceneFittingPlane()
{
    m_Triangles.clear();
    mp_Reference.release();
}

SceneElement *SceneFittingPlane::createElement()
{
    return new SceneFittingPlane(nullptr, nullptr, nullptr, nullptr, QString());
}

void SceneFittingPlane::computeRectangle()
{
    // The start values lie at the far ends of the double range, so the first corner replaces them.
    m_XMin = m_YMin = std::numeric_limits<double>::max();
    m_XMax = m_YMax = qel::math::NumericTraits<double>::nonpositiveMin();
    Point3d axis(m_PlaneOrientation[0], m_PlaneOrientation[1], m_PlaneOrientation[2]);
    axis.Normalize();
    // The rotation by -degree about the axis turns the normal onto +z.
    for (const Triangle3d &triangle : m_Triangles) {
        for (const Point3d &p : triangle) {
            // With axis +y and angle 90 (normal +x), the corner (5, 2, 3) becomes (-3, 2, 5): -3
            // and 2 go into the extents, and 5, the plane's distance from the origin, is the same
            // for each point on the plane.
            const Point3d r = qel::fittingtools::geometry::rotateAbout(p, axis, -m_Degree);
            m_XMin = std::min(m_XMin, r.x());
            m_XMax = std::max(m_XMax, r.x());
            m_YMin = std::min(m_YMin, r.y());
            m_YMax = std::max(m_YMax, r.y());
        }
    }
    // Stored negated so that drawGL can pass it straight to a translation: the base (5, 2, 3) of
    // the example above gives (3, -2, -5).
    const Point3d center = qel::fittingtools::geometry::rotateAbout(
        Point3d(m_PlaneBase[0], m_PlaneBase[1], m_PlaneBase[2]), axis, -m_Degree);
    for (int i = 0; i < 3; ++i)
        m_PlaneCenter[i] = -center[std::size_t(i)];
}

SceneElement::Vector4 SceneFittingPlane::getPlaneNormal() const
{
    if (!m_Inverted)
        return m_PlaneNormal;
    Vector4 out;
    // Without the added 0.0, reversing (0, 0, 1, 0) would leave negative zeros beside the -1.
    for (int i = 0; i < 4; ++i)
        out[i] = qel::math::flushed(-m_PlaneNormal[i]) + 0.0; // + 0.0 turns -0 into 0
    return out;
}

// Unlike the flag setters, this marks the element changed even when the colour is the one already
// set.
void SceneFittingPlane::setPlaneColor(const QColor &color)
{
    if (!color.isValid())
        return;
    m_PlaneColor = color;
    setChanged(PROPERTY);
}

void SceneFittingPlane::setAreaColor(const QColor &color)
{
    if (!color.isValid())
        return;
    m_AreaColor = color;
    setChanged(PROPERTY);
}

void SceneFittingPlane::setPlaneVisible(bool visible)
{
    if (visible == m_PlaneVisible)
        return;
    m_PlaneVisible = visible;
    setChanged(PROPERTY);
}

void SceneFittingPlane::setAreaVisible(bool visible)
{
    if (visible == m_AreaVisible)
        return;
    m_AreaVisible = visible;
    setChanged(PROPERTY);
}

// Only the flag is stored. m_PlaneNormal keeps the fitted direction and getPlaneNormal reverses it
// on each call, so toggling twice loses nothing.
void SceneFittingPlane::setInverted(bool inverted)
{
    if (inverted == m_Inverted)
        return;
    m_Inverted = inverted;
    triggerPropertyChange();
}

void SceneFittingPlane::setRightAligned(bool rightAligned)
{
    if (rightAligned == m_RightAligned)
        return;
    m_RightAligned = rightAligned;
    triggerPropertyChange();
}

// Clearing the awaited name is right because saveTo takes the name from the handle from now on.
// The w component decides whether to rebuild: 1 means no normal yet, and the rebuilt one gets w =
// 0, so later calls leave it alone. Axis and angle must have been loaded before this runs.
void SceneFittingPlane::initFunction(SceneElement *element)
{
    mp_Reference = Handle(element);
    m_ReferenceName.clear();
    if (m_PlaneNormal[3] != 1.0)
        return;
    // The file keeps the rotation (axis, angle) that turns +z onto the fitted normal, not
    // the normal itself: turning +z back gives the fitted normal to double precision, tilt
    // included; a normal along an axis comes back exactly.
    const Point3d n = qel::fittingtools::geometry::normalFromFrame(
        Point3d(m_PlaneOrientation[0], m_PlaneOrientation[1], m_PlaneOrientation[2]), m_Degree);
    m_PlaneNormal = Vector4(n.x(), n.y(), n.z(), 0.0);
}

QString SceneFittingPlane::getCustomTitle()
{
    return tr("%1 [Fitting Plane]").arg(getName(), 0, QLatin1Char(' '));
}

QWidget *SceneFittingPlane::createCustomGUI()
{
    // Widgets are made on the application thread; the dock owns the panel.
    QWidget *dock = nullptr;
    // The lambda writes to a local variable by reference, so the call has to finish before this
    // method returns.
    qel::util::WorkerDelegate::invokeSync(
        [this, &dock] { dock = (new qel::gui::fittingtools::SceneFittingPlaneGUI(this))->parentWidget(); });
    return dock;
}

void SceneFittingPlane::drawGL()
{
    // Returns before anything is pushed, so the matrix and attribute stacks stay balanced. Without
    // a model there is no frame to draw in.
    if (!isVisible() || !mp_Reference)
        return;
    const double step = 1.0 / getScalingFactor();
    // Rounds the far edges up to a multiple of the step: with step 0.5, an xmax of 3.2 gives 3.5.
    // The near edges stay at the exact minima.
    const double xEnd = std::ceil(m_XMax / step) * step;
    const double yEnd = std::ceil(m_YMax / step) * step;

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushMatrix();
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glMultMatrixd(mp_Reference->getCompleteTransformMatrix().data());

    if (m_AreaVisible) {
        glColor3f(float(m_AreaColor.redF()), float(m_AreaColor.greenF()), float(m_AreaColor.blueF()));
        glBegin(GL_TRIANGLES);
        for (const Triangle3d &triangle : m_Triangles)
            for (const Point3d &p : triangle)
                glVertex3d(p.x(), p.y(), p.z());
        glEnd();
    }

    if (m_PlaneVisible) {
        // OpenGL applies these to a vertex in reverse order: shift by the negated rotated base,
        // turn +z onto the normal, then move to the base. For the base (5, 2, 3) above, the grid
        // point (-3, 2) shifts to (0, 0) and lands on the base. The z shift is left at 0 because
        // the grid is already drawn at height 0 in the plane.
        glTranslatef(float(m_PlaneBase[0]), float(m_PlaneBase[1]), float(m_PlaneBase[2]));
        glRotatef(float(m_Degree), float(m_PlaneOrientation[0]), float(m_PlaneOrientation[1]),
                  float(m_PlaneOrientation[2]));
        glTranslatef(float(m_PlaneCenter[0]), float(m_PlaneCenter[1]), 0.0f);
        glColor3f(float(m_PlaneColor.redF()), float(m_PlaneColor.greenF()), float(m_PlaneColor.blueF()));
        glBegin(GL_LINES);
        // A count bounds the loops: a huge rectangle from a damaged project must not stall drawing.
        constexpr long MaxLines = 100000;
        long lines = 0;
        for (double x = m_XMin; x < xEnd && lines < MaxLines; x += step, ++lines) {
            glVertex3f(float(x), float(m_YMin), 0.0f);
            glVertex3f(float(x), float(yEnd), 0.0f);
        }
        // Each direction has its own allowance of lines.
        lines = 0;
        for (double y = m_YMin; y < yEnd && lines < MaxLines; y += step, ++lines) {
            glVertex3f(float(m_XMin), float(y), 0.0f);
            glVertex3f(float(xEnd), float(y), 0.0f);
        }
        // The loops stop short of xEnd and yEnd, so the two far edges are drawn here to close the
        // rectangle.
        glVertex3f(float(m_XMin), float(yEnd), 0.0f);
        glVertex3f(float(xEnd), float(yEnd), 0.0f);
        glVertex3f(float(xEnd), float(yEnd), 0.0f);
        glVertex3f(float(xEnd), float(m_YMin), 0.0f);
        glEnd();

        // The line width cannot be changed between glBegin and glEnd, hence a second block for the
        // normal's line.
        glLineWidth(2.0f);
        const QColor light = m_PlaneColor.lighter(120);
        glColor3f(float(light.redF()), float(light.greenF()), float(light.blueF()));
        glBegin(GL_LINES);
        glVertex3i(0, 0, 0);
        glVertex3i(0, 0, 100);
        glEnd();
        glLineWidth(1.0f);
    }
    glPopMatrix();
    glPopAttrib();
}

} // namespace fittingtools
} // namespace scene
} // namespace qel
