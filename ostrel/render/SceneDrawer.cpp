/*
 * Renders a scene graph in a fixed sequence: glDraw applies the camera, walks the tree for opaque
 * elements, then again for transparent ones sorted by depth, and repeats both for the second eye
 * in stereo. The model-view left in place by this then carries the focused element's axes and the
 * selected points, while the information layer switches to pixel coordinates. The drawing steps
 * lean on OpenGL's attribute and matrix stacks to keep their changes from reaching one another.
 */
#include "ostrel/render/SceneDrawer.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "ostrel/render/PixelOverlay.h"
#include "ostrel/render/SolidSphere.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QSettings>

#include <GL/gl.h>

#include <map>

namespace qel {
namespace scene {

const double SceneDrawer::ZNEAR = 1.0;
const double SceneDrawer::ZFAR = 1000.0;
const double SceneDrawer::ZOBJECTCENTER = -200.0;
const SceneDrawer::Matrix *SceneDrawer::mp_CurrentTransform = nullptr;

namespace {

/// Sets mp_CurrentTransform for the scope of one glDraw, also when drawing throws.
class CurrentTransformScope
{
public:
    // Keeps only the camera's address, so the camera must outlive the scope.
    CurrentTransformScope(const SceneDrawer::Matrix *&slot, const SceneDrawer::Matrix &camera) : m_Slot(slot)
    {
        m_Slot = &camera;
    }
    ~CurrentTransformScope() { m_Slot = nullptr; }

private:
    const SceneDrawer::Matrix *&m_Slot;
};

void collectTransparent(SceneElement *element, const SceneDrawer::Matrix &camera,
                        std::multimap<double, SceneElement *> &byDepth)
{
    if (element->getOpacity() < 1.0) {
        // Element 14 of the column-major product is its z translation: the depth of the element's
        // origin, before the shift to ZOBJECTCENTER that is the same for all. An element at -50
        // sorts before one at 20 and is drawn first.
        const SceneDrawer::Matrix m = camera * *element->getTransformMatrix();
        byDepth.emplace(m.data()[14], element);
    }
    // Reached for opaque elements too, since their children may be transparent.
    if (!element->shouldDrawChilds())
        return;
    for (const SceneElement::Handle &child : element->getChilds())
        if (child)
            collectTransparent(child.get(), camera, byDepth);
}

} // namespace

SceneDrawer::SceneDrawer(const qel::util::VyrPointer<Scene> &scene) : m_Scene(scene)
{
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this,
                                                                  &SceneDrawer::settingsUpdate);
    // Loads the current values at once instead of waiting for the first event.
    settingsUpdate();
}

SceneDrawer::~SceneDrawer()
{
    m_Scene = nullptr;
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void SceneDrawer::settingsUpdate(qel::main::Event *)
{
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    m_PointRadius = settings->value(QStringLiteral("settings/pointradius"), 1.0).toDouble();
    const QColor background(settings->value(QStringLiteral("settings/scenedefaultbackgroundcolor"),
                                            QStringLiteral("#4c4c4c"))
                                .toString());
    if (background.isValid())
        m_BackgroundColor = background.rgb();
    const uint mode = settings->value(QStringLiteral("settings/stereomode"), 0).toUInt();
    int disparity = settings->value(QStringLiteral("settings/stereodisparity"), 0).toInt();
    if (disparity < 0)
        disparity = 0;
    // Half the setting goes to each eye: 5 shifts the views by -2.5 and 2.5. The mode is stored
    // after this and glDraw reads the mode first, so a frame that sees stereo newly switched on
    // also sees its disparity.
    m_Disparity = disparity * 0.5;
    m_StereoMode = mode < 3 && disparity != 0 ? int(mode) : 0;
}

void SceneDrawer::initialize()
{
    const QColor background = getBackgroundColor();
    glClearColor(GLclampf(background.redF()), GLclampf(background.greenF()), GLclampf(background.blueF()), 0.0f);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    // Lets glColor calls set the material; with lighting on they would otherwise have no effect.
    glEnable(GL_COLOR_MATERIAL);
}

void SceneDrawer::resize(int width, int height)
{
    glViewport(0, 0, width, height);
    m_Size = QSize(width, height);
}

double SceneDrawer::aspectRatio() const
{
    // A zero height, as before the first resize, gives 1.0 instead of a division by zero; 800 x
    // 400 gives 2.0.
    return m_Size.height() == 0 ? 1.0 : double(m_Size.width()) / double(m_Size.height());
}

const SceneDrawer::Matrix &SceneDrawer::getCurrentTransform()
{
    return *mp_CurrentTransform;
}

void SceneDrawer::cameraTransform(double eyeOffset, const Matrix &camera, double s)
{
    // OpenGL applies the last call to a vertex first: scaling, then the camera, then the shift
    // that puts the scene 200 units in front of the eye and sideways for stereo.
    glTranslated(eyeOffset, 0.0, ZOBJECTCENTER);
    glMultMatrixd(camera.data());
    if (s != 0.0)
        glScaled(s, s, s);
}

void SceneDrawer::drawPasses(int flags, const Matrix &camera, SceneElement *root)
{
    if (flags & DRAW_OPAQUE)
        glDrawScene(root);
    if (flags & DRAW_TRANSPARENT) {
        // With back faces culled, only faces turned towards the viewer are blended.
        glEnable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDrawBlendedScene(root, camera);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
    }
}

void SceneDrawer::glDraw(SceneElement *root, SceneElement *focused, const Matrix &camera, double s, int flags,
                         int axisMask)
{
    CurrentTransformScope scope(mp_CurrentTransform, camera);
    if (root != nullptr) {
        // One reading of the stereo settings for the whole frame.
        const int stereoMode = m_StereoMode;
        const double disparity = m_Disparity;
        if (stereoMode == 0) {
            // Not pushed, because the axes and points drawn further down need this transform.
            cameraTransform(0.0, camera, s);
            drawPasses(flags, camera, root);
        } else {
            glPushMatrix();
            cameraTransform(-disparity, camera, s);
            // Mode 1 writes green and blue, mode 2 blue only; the second pass writes red, so
            // neither eye's picture overwrites the other's colour channels.
            glColorMask(GL_FALSE, stereoMode == 1 ? GL_TRUE : GL_FALSE, GL_TRUE, GL_TRUE);
            drawPasses(flags, camera, root);
            glPopMatrix();
            // The second view must be hidden only by its own depths, not by those of the first.
            glClear(GL_DEPTH_BUFFER_BIT);
            glLoadIdentity();
            cameraTransform(disparity, camera, s);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
            drawPasses(flags, camera, root);
            glDisable(GL_BLEND);
        }
    }
    glEnable(GL_DEPTH_TEST);
    glDisableClippingPlanes();
    if ((flags & DRAW_ORIENTATION) && focused != nullptr && focused->isViewOrientationEnabled()) {
        glPushMatrix();
        glMultMatrixd(focused->getTransformMatrix()->data());
        glDrawOrientation(focused->getBoundingSphereDiameter() / 2.0, axisMask);
        glPopMatrix();
    }
    if (flags & DRAW_SELECTEDPOINTS)
        glDrawSelectedPoints();
    if (flags & DRAW_INFOLAYER)
        glDrawInfoLayer(camera, 0.0, nullptr, axisMask);
}

void SceneDrawer::glDrawScene(SceneElement *element)
{
    if (element == nullptr)
        return;
    // State that an element's draw leaves set reaches its children but is undone before its
    // siblings.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (element->getOpacity() == 1.0)
        element->draw();
    if (element->shouldDrawChilds())
        for (const SceneElement::Handle &child : element->getChilds())
            glDrawScene(child.get());
    glPopAttrib();
}

void SceneDrawer::glDrawBlendedScene(SceneElement *root, const Matrix &camera)
{
    if (root == nullptr)
        return;
    // Smallest z first: farthest from the eye. Elements that share a key are each drawn
    // once, in tree order.
    std::multimap<double, SceneElement *> byDepth;
    collectTransparent(root, camera, byDepth);
    for (const auto &entry : byDepth) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        // Sorting takes the element out of tree order, so the modifiers above it, whose state
        // glDrawScene would hand down, are drawn again first.
        glDrawParentModifiers(entry.second);
        entry.second->draw();
        glPopAttrib();
    }
}

void SceneDrawer::glDrawParentModifiers(SceneElement *element)
{
    const SceneElement::Handle parent = element->getParentSceneElement();
    if (!parent)
        return;
    // Recursing first applies the modifiers from the top down. The topmost element has no parent
    // and returns above without being drawn.
    glDrawParentModifiers(parent.get());
    if (element->isModifier())
        element->draw();
}

void SceneDrawer::glDrawOrientation(double length, int axisMask)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glPushMatrix();
    if (length > 0.0)
        glScaled(length, length, length);
    glLineWidth(2.0f);
    // As a signed byte, 64 is about half intensity. With axisMask 1 the x axis gets (64, 16, 16),
    // a red, while y gets (64, 64, 64), a grey.
    const GLbyte cx = (axisMask & 1) ? 16 : 64;
    const GLbyte cy = (axisMask & 2) ? 16 : 64;
    const GLbyte cz = (axisMask & 4) ? 16 : 64;
    glBegin(GL_LINES);
    glColor3b(64, cx, cx);
    glVertex3d(0, 0, 0);
    glVertex3d(1, 0, 0);
    glColor3b(cy, 64, cy);
    glVertex3d(0, 0, 0);
    glVertex3d(0, 1, 0);
    glColor3b(cz, cz, 64);
    glVertex3d(0, 0, 0);
    glVertex3d(0, 0, 1);
    glEnd();
    glLineWidth(1.0f);
    glPopMatrix();
    glPopAttrib();
}

void SceneDrawer::glDrawSelectedPoints()
{
    if (!m_Scene)
        return;
    const Scene::PointList &points = m_Scene->getSelectedPoints();
    if (points.empty())
        return;
    const double f = m_Scene->getGlobalScalingFactor();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_COLOR_MATERIAL);
    glPushMatrix();
    for (const Scene::PointHandle &point : points) {
        if (!point || point->isHidden())
            continue;
        glPushMatrix();
        if (point->isSelected())
            glColor3d(0.9, 0.0, 0.0);
        else
            glColor3d(0.0, 0.9, 0.0);
        glScaled(f, f, f);
        const auto &p = point->getTransformedPoint();
        glTranslated(p[0], p[1], p[2]);
        const double radius = m_PointRadius;
        // Dividing by f cancels the scaling above, so only the position is scaled: with f = 0.5 a
        // radius of 1 is passed as 2 and comes out as 1.
        drawSolidSphere(f != 0.0 ? radius / f : radius, 8, 3);
        glPopMatrix();
    }
    glPopMatrix();
    glPopAttrib();
}

void SceneDrawer::glDrawInfoLayer(const Matrix &camera, double, SceneElement *, int axisMask)
{
    Matrix r = camera;
    // Without its translation the camera turns the axes but does not move them from their corner.
    r.data()[12] = r.data()[13] = r.data()[14] = 0.0;
    Matrix inverse = Matrix::identity();
    try {
        inverse = r.getInverse();
    } catch (...) {
        // A degenerate camera: the letters are then drawn unturned.
    }

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LINE_SMOOTH);
    drawInPixels([&] {
        // Mid-range in depth: under a pure rotation the letters sit 39 units out (1.3 x 30), so
        // their centres stay between -11 and -89.
        glTranslated(45, 45, -50);
        glMultMatrixd(r.data());
        glDrawOrientation(30.0, axisMask);
        glScaled(30, 30, 30);
        glLineWidth(2.0f);

        const GLbyte c[3] = {GLbyte((axisMask & 1) ? 16 : 64), GLbyte((axisMask & 2) ? 16 : 64),
                             GLbyte((axisMask & 4) ? 16 : 64)};
        auto letter = [&](int axis, GLenum mode, std::initializer_list<double> xy) {
            glPushMatrix();
            glTranslated(axis == 0 ? 1.3 : 0.0, axis == 1 ? 1.3 : 0.0, axis == 2 ? 1.3 : 0.0);
            // Undoes the camera's rotation once the letter is at its axis end, so that it faces
            // the viewer.
            glMultMatrixd(inverse.data());
            if (axis == 0)
                glColor3b(64, c[0], c[0]);
            else if (axis == 1)
                glColor3b(c[1], 64, c[1]);
            else
                glColor3b(c[2], c[2], 64);
            glBegin(mode);
            // Takes x and y in pairs, so each list must hold an even count.
            for (auto it = xy.begin(); it != xy.end(); it += 2)
                glVertex2d(*it, *(it + 1));
            glEnd();
            glPopMatrix();
        };
        letter(0, GL_LINES, {-0.1, 0.2, 0.1, -0.2, -0.1, -0.2, 0.1, 0.2});
        letter(1, GL_LINES, {-0.1, -0.2, 0.1, 0.2, -0.1, 0.2, 0.0, 0.0});
        letter(2, GL_LINE_STRIP, {-0.1, 0.2, 0.1, 0.2, -0.1, -0.2, 0.1, -0.2});
        glLineWidth(1.0f);

        // The lock indicator: red while moves are locked.
        glLoadIdentity();
        // The identity just loaded drops the axes' rotation and scale, so the square's 5 units are
        // pixels.
        glTranslated(0, 0, -90);
        if (m_Scene && m_Scene->isTransformLocked())
            glColor3b(64, 16, 16);
        else
            glColor3b(16, 64, 16);
        drawFilledSquare(5.0);
    });
    glDisable(GL_DEPTH_TEST);
    glPopAttrib();
}

void SceneDrawer::glDisableClippingPlanes()
{
    if (!m_Scene)
        return;
    const bool *available = m_Scene->getAvailableClippingPlanes();
    // Planes whose flag is set are left as they are; the others are switched off.
    for (int i = 0; i < Scene::ClippingPlaneSlots; ++i)
        if (!available[i])
            glDisable(GLenum(GL_CLIP_PLANE0 + i));
}

} // namespace scene
} // namespace qel
