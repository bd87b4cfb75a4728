// Mouse, wheel and key handling of the scene panel: camera moves, interactive element
// moves and picking. All of it runs on the GUI thread.

#include "ostrel/gui/ScenePanel.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/math/NumericTraits.h"
#include "ostrel/commands/Transform.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/PickLines.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/Scene.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QWheelEvent>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <limits>

namespace qel {
namespace gui {

using qel::scene::Scene;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using Quat = qel::math::Quaternion<double>;
using Vec3 = qel::math::Vector<double, 3>;

namespace {

ScenePanel::Matrix translation(double x, double y, double z)
{
    return ScenePanel::Matrix::translation(x, y, z);
}

// A failed inversion yields identity, so no exception leaves a Qt event handler.
ScenePanel::Matrix inverseOrIdentity(const ScenePanel::Matrix &m)
{
    try {
        return m.getInverse();
    } catch (...) {
        return ScenePanel::Matrix::identity();
    }
}

} // namespace

bool ScenePanel::inElementMode(Qt::KeyboardModifiers modifiers) const
{
    return mp_FocusedElement && m_HasFocus && (modifiers & Qt::ShiftModifier);
}

// Needs a focused element. The keyboard is grabbed so that the Shift release, which ends the move,
// reaches keyReleaseEvent even when another widget has the keyboard focus.
void ScenePanel::startElementTransform()
{
    mp_FocusedElement->transformStart(true);
    grabKeyboard();
}

void ScenePanel::zoom(double newScale)
{
    m_OldScale = m_Scale;
    m_Scale = newScale < 1e-10 ? 1e-10 : newScale;
    m_Transform.data()[12] = m_Transform.data()[12] / m_OldScale * m_Scale;
    m_Transform.data()[13] = m_Transform.data()[13] / m_OldScale * m_Scale;
}

// Turns the camera or the focused element by one mouse step. A plain drag turns about an axis in
// the screen plane, at right angles to the motion: dx = 3, dy = 4 gives axis (4, 3, 0) and, from
// the length 5 at speed 100, angle -0.15. With Ctrl only dx counts, about the viewing axis.
void ScenePanel::rotate(int dx, int dy, Qt::KeyboardModifiers modifiers, bool element)
{
    double angle;
    Vec3 axis;
    if (modifiers & Qt::ControlModifier) {
        angle = dx * (-0.03 * m_RightSpeed / 100.0);
        axis = Vec3(0.0, 0.0, 1.0);
    } else {
        angle = std::sqrt(double(dx) * dx + double(dy) * dy) * (-0.03 * m_RightSpeed / 100.0);
        axis = Vec3(double(dy), double(dx), 0.0);
    }
    Quat r(axis, angle);
    if (!element) {
        const Quat q = Quat(m_Transform) * r;
        const Matrix m = q.toMatrix();
        // Only the rotation part is replaced; the shift in entries 12 and 13 survives the turn.
        for (int i = 0; i < 12; ++i)
            m_Transform.data()[i] = m.data()[i];
        return;
    }
    // The mask acts on the screen's axes, whatever m_TransformMode says, since the turn is
    // converted to scene axes only afterwards.
    if (!(m_AxisMask & X))
        r.x() = 0.0;
    if (!(m_AxisMask & Y))
        r.y() = 0.0;
    if (!(m_AxisMask & Z))
        r.z() = 0.0;
    if (modifiers & Qt::AltModifier)
        return;
    // For a rotation the transpose is the inverse. Wrapping r between q and its inverse
    // re-expresses the screen turn in scene axes, as inverse * step * m_Transform does for shifts.
    Matrix transposed;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            transposed(row, col) = m_Transform(col, row);
    const Quat q(transposed);
    const double n = q.lengthSquared();
    Quat inverse(-q.x() / n, -q.y() / n, -q.z() / n, q.w() / n);
    for (double *c : {&inverse.x(), &inverse.y(), &inverse.z(), &inverse.w()})
        if (std::fabs(*c) < qel::math::NumericTraits<double>::Epsilon)
            *c = 0.0;
    const Quat turned = (inverse * r) * q;
    *mp_FocusedElement += turned.toMatrix();
}

void ScenePanel::mousePressEvent(QMouseEvent *event)
{
    Viewer::getInstance()->setActivePanel(this);
    m_MouseX = event->x();
    m_MouseY = event->y();
    if (event->buttons() & Qt::LeftButton) {
        m_PressX = event->x();
        m_PressY = event->y();
    }
    // Starts an element move only when Shift is newly seen. m_Modifiers still holds the earlier
    // state here, so a second button pressed during a move does not start it again; it must be
    // updated after this test.
    if (mp_FocusedElement && (event->modifiers() & Qt::ShiftModifier) && m_Scene && !m_Scene->isTransformLocked()
        && !(m_Modifiers & Qt::ShiftModifier))
        startElementTransform();
    m_Modifiers = event->modifiers();
}

void ScenePanel::mouseMoveEvent(QMouseEvent *event)
{
    // Recorded before any early return, so a drag that resumes continues from the current spot and
    // does not jump.
    m_PrevX = m_MouseX;
    m_PrevY = m_MouseY;
    m_MouseX = event->x();
    m_MouseY = event->y();
    m_Dx = m_MouseX - m_PrevX;
    m_Dy = m_MouseY - m_PrevY;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Shift changed since the last recorded state. Such moves are passed over until a press, a
    // wheel step or a handled Shift release updates m_Modifiers, so a camera drag does not turn
    // into an element move halfway.
    if ((modifiers & Qt::ShiftModifier) != (m_Modifiers & Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    const Qt::MouseButtons buttons = event->buttons();
    // The comparisons are exact: right alone turns, middle alone shifts, left and right together
    // zoom or move in depth, and other combinations do nothing.
    const bool right = buttons == Qt::RightButton;
    const bool middle = buttons == Qt::MiddleButton;
    const bool leftRight = buttons == (Qt::LeftButton | Qt::RightButton);
    if (!right && !middle && !leftRight)
        return;

    const bool element = inElementMode(modifiers);
    if (element && m_Scene && m_Scene->isTransformLocked()) {
        event->accept();
        return;
    }
    const bool alt = modifiers & Qt::AltModifier;
    if (!element) {
        if (right) {
            rotate(m_Dx, m_Dy, modifiers, false);
        } else if (middle) {
            // At speed 100 a 10 pixel step shifts by 30. Screen y grows downwards, hence the minus
            // below.
            m_Transform.data()[12] += m_Dx * 3.0 * m_MiddleSpeed / 100.0;
            m_Transform.data()[13] -= m_Dy * 3.0 * m_MiddleSpeed / 100.0;
        } else {
            zoom(m_Scale - (m_LeftRightSpeed * 0.005 / 100.0) * m_Dy);
        }
        update();
        event->accept();
        return;
    }

    SceneElement &target = *mp_FocusedElement;
    // Placing a step between the inverse camera matrix and the camera matrix applies it in screen
    // directions to an element that lives in scene coordinates.
    const Matrix inverse = inverseOrIdentity(m_Transform);
    if (right) {
        rotate(m_Dx, m_Dy, modifiers, true);
    } else if (middle) {
        double t[3] = {m_Dx * 3.0 * m_MiddleSpeed / 100.0, -m_Dy * 3.0 * m_MiddleSpeed / 100.0, 0.0};
        if (alt && target.isOriginChangeable()) {
            target *= inverse * translation(-t[0], -t[1], -t[2]) * m_Transform;
            target += inverse * translation(t[0], t[1], t[2]) * m_Transform;
        } else {
            // Bit i belongs to axis i, as X is 1, Y is 2 and Z is 4: mask 6 drops the x part. The
            // Alt branch above does not consult the mask.
            for (int i = 0; i < 3; ++i)
                if (!(m_AxisMask & (1 << i)))
                    t[i] = 0.0;
            const Matrix step = translation(t[0], t[1], t[2]);
            if (m_TransformMode == SCREEN) {
                target += inverse * step * m_Transform;
            } else if (m_TransformMode == GLOBAL) {
                target += step;
            } else {
                const Matrix local = step * target.getCompleteTransformMatrix();
                QEL_LOG(qel::log::Notice, "Scene", "trans:");
                QEL_LOG(qel::log::Notice, "Scene", "trans * m");
                target += local;
            }
        }
    } else {
        // Dragging 10 pixels down gives t = -5 at speed 100, a step along the viewing axis.
        const double t = -m_Dy * 0.5 * m_LeftRightSpeed / 100.0;
        if (alt && target.isOriginChangeable()) {
            target *= inverse * translation(0, 0, -t) * m_Transform;
            update();
        }
        target += inverse * translation(0, 0, t) * m_Transform;
    }
    event->accept();
}

void ScenePanel::wheelEvent(QWheelEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool locked = m_Scene && m_Scene->isTransformLocked();
    // The wheel can begin an element move without a mouse press, under the same test for a new
    // Shift.
    if (mp_FocusedElement && (modifiers & Qt::ShiftModifier) && !locked && !(m_Modifiers & Qt::ShiftModifier))
        startElementTransform();
    m_Modifiers = modifiers;
    // Qt's single-axis delta: the vertical angle, or the horizontal one when the
    // vertical is 0 (Alt turns the wheel sideways on some platforms).
    const QPoint angle = event->angleDelta();
    const double d = angle.y() != 0 ? angle.y() : angle.x();
    if (!inElementMode(modifiers)) {
        // A delta of 120 adds 0.072 to the scale at speed 100; zoom applies the lower limit.
        zoom((m_WheelSpeed * 0.0006 / 100.0) * d + m_Scale);
        update();
    } else if (!locked) {
        SceneElement &target = *mp_FocusedElement;
        const Matrix inverse = inverseOrIdentity(m_Transform);
        if ((modifiers & Qt::AltModifier) && target.isOriginChangeable()) {
            const double u = d * double(0.2f) * m_WheelSpeed / 100.0;
            target *= inverse * translation(0, 0, u) * m_Transform;
            update();
        }
        target += inverse * translation(0, 0, d * (-0.2) * m_WheelSpeed / 100.0) * m_Transform;
    }
    event->accept();
}

void ScenePanel::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Shift && mp_FocusedElement && (m_Modifiers & Qt::ShiftModifier) && m_Scene
        && !m_Scene->isTransformLocked()) {
        event->accept();
        // The local handle keeps the element alive through the calls below, even if one of them
        // clears the focus.
        const SceneElement::Handle element = mp_FocusedElement;
        element->transformFinish(nullptr);
        // With the bit cleared, the next press or wheel step with Shift starts a new move.
        m_Modifiers &= ~Qt::ShiftModifier;
        releaseKeyboard();
        // The element is where the user left it: the command only carries its matrix into
        // the command stream (macros), it does not set it again.
        picklines::runCommand(qel::commands::scene::Transform::getTransformCommand(element.get()));
        return;
    }
    LockableGLWidget::keyReleaseEvent(event);
}

void ScenePanel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click is a left release on the very pixel of the press: pressing at (100, 80) and
    // releasing at (101, 80) picks nothing.
    if (event->button() != Qt::LeftButton || event->x() != m_PressX || event->y() != m_PressY)
        return;
    pick(event->x(), event->y());
}

// Sends a ray through the clicked pixel, keeps the nearest hit and turns it into a script line.
// Mesh models are tested in every active mode because they can report a face; other elements count
// only in SELECTION_ELEMENT.
void ScenePanel::pick(int x, int y)
{
    if (!m_Scene)
        return;
    const QString command = m_Scene->getCurrentSelectionCommand();
    const Scene::SELECTIONCOMMANDTYPE type = m_Scene->getCurrentSelectionType();
    if (command.isEmpty() || type == Scene::SELECTION_NONE)
        return;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    SceneElement::Handle best;
    const qel::scene::CFaceO *bestFace = nullptr;
    qel::scene::Point3d bestPoint;
    long long bestFaceIndex = -1;
    {
        QMutexLocker lock(mp_Mutex);
        makeCurrent();
        GLint viewport[4];
        GLdouble modelView[16];
        GLdouble projection[16];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        // Mouse positions are logical pixels; the viewport has device pixels.
        const double ratio = devicePixelRatioF();
        const double wx = x * ratio;
        // OpenGL counts window rows from the bottom: with a viewport height of 1200 and ratio 2, y
        // = 100 gives 1000.
        const double wy = viewport[3] - y * ratio;
        double nx, ny, nz, fx, fy, fz;
        // Depths 0 and 1 give the points on the near and far planes, between which the ray runs.
        gluUnProject(wx, wy, 0.0, modelView, projection, viewport, &nx, &ny, &nz);
        gluUnProject(wx, wy, 1.0, modelView, projection, viewport, &fx, &fy, &fz);
        doneCurrent();

        double bestDistance = std::numeric_limits<double>::max();
        for (const SceneElement::Handle &element : m_Scene->getElementList()) {
            if (!element || !element->isIntersectable() || !element->isVisible())
                continue;
            double distance = 0.0;
            if (element->getTypeName() == SceneVCGModel::TypeName) {
                auto *model = static_cast<SceneVCGModel *>(element.get());
                const qel::scene::CFaceO *face = nullptr;
                qel::scene::Point3d point;
                const qel::scene::Line3d ray(qel::scene::Point3d(nx, ny, nz), qel::scene::Point3d(fx, fy, fz));
                // Type 3 (the nearest-vertex mode) snaps the hit to the face's nearest
                // corner; type 4 (the point mode) keeps the point where the ray met the face.
                if (model->intersect(ray, &face, point, distance, type == Scene::SELECTION_NEAREST_VERTEX)
                    && distance < bestDistance) {
                    bestDistance = distance;
                    best = element;
                    bestFace = face;
                    bestPoint = point;
                    // The faces lie in one array, so the pointer difference is the face's index;
                    // -1 stands for a hit without a face.
                    bestFaceIndex = face ? face - model->getMeshModel()->m_LoadedMesh.face.data() : -1;
                }
            } else if (type == Scene::SELECTION_ELEMENT) {
                if (element->intersect(SceneElement::Vector4(nx, ny, nz, 1.0), SceneElement::Vector4(fx, fy, fz, 1.0),
                                       &distance)
                    && distance < bestDistance) {
                    bestDistance = distance;
                    best = element;
                    bestFace = nullptr;
                    bestFaceIndex = -1;
                }
            }
        }
    }
    QApplication::restoreOverrideCursor();

    if (best) {
        QString line;
        if (type == Scene::SELECTION_ELEMENT)
            line = picklines::elementLine(command, best->getName());
        else if (type == Scene::SELECTION_FACE && bestFace != nullptr)
            line = picklines::faceLine(command, best->getName(), bestFaceIndex);
        else if ((type == Scene::SELECTION_POINT || type == Scene::SELECTION_NEAREST_VERTEX) && bestFace != nullptr)
            line = picklines::pointLine(command, best->getName(), bestPoint[0], bestPoint[1], bestPoint[2],
                                        bestFaceIndex);
        // Runs after mp_Mutex is released and the cursor restored, so picking does not hold up
        // threads that report scene changes caused by the command. A face or point mode whose hit
        // has no face leaves the line empty and runs nothing.
        if (!line.isEmpty())
            picklines::run(line);
    }
    update();
}

} // namespace gui
} // namespace qel
