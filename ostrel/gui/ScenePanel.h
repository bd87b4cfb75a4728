#pragma once

#include "kernel/math/Matrix.h"
#include "kernel/math/Quaternion.h"
#include "kernel/util/VyrObserver.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/gui/LockableGLWidget.h"

#include <QRecursiveMutex>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class Scene;
class SceneDrawer;
class SceneElement;
} // namespace scene
namespace gui {

/// The OpenGL view of a scene: a camera (transform C and zoom s), the scene drawn
/// through a SceneDrawer, camera moves by mouse and wheel, element moves with Shift
/// held, and left clicks turned into the script line of the scene's selection mode.
///
/// Painting runs on the GUI thread under the shared GL mutex and takes the scene's data
/// lock only by tryLock: a command holding it never blocks the view, whose frame then
/// shows the background only.
class OSTREL_EXPORT ScenePanel : public LockableGLWidget
{
public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using SceneHandle = qel::util::VyrPointer<qel::scene::Scene>;

    enum AXIS { X = 1, Y = 2, Z = 4 };
    enum TRANSFORMMODE { SCREEN = 0, GLOBAL = 1, LOCAL = 2 };

    /// Informs the panel of scene changes (any thread): sets the re-initialisation flag
    /// on structure changes and requests a repaint.
    class SceneObserver : public qel::util::VyrObserver
    {
    public:
        explicit SceneObserver(ScenePanel *panel) : mp_Panel(panel) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        ScenePanel *mp_Panel;
    };

    ScenePanel(const SceneHandle &scene, QWidget *parent);
    explicit ScenePanel(QWidget *parent);
    ~ScenePanel() override;

    void setScene(const SceneHandle &scene);
    SceneHandle getScene() const;
    qel::scene::SceneDrawer *getDrawer() const { return mp_Drawer; }

    // Camera -----------------------------------------------------------------------------
    const Matrix &getTransformMatrix() const { return m_Transform; }
    void setTransformMatrix(const Matrix &m) { m_Transform = m; }
    double getScale() const { return m_Scale; }
    void setScale(double s) { m_Scale = s; }
    double getOldScale() const { return m_OldScale; }
    Matrix getScaledTransformMatrix() const;
    void resetTransform();
    void setRotation(const qel::math::Quaternion<double> &q);
    void setTranslation(double x, double y, double z);

    qel::scene::SceneElement *getFocusedElement() const;
    int getAxisMask() const { return m_AxisMask; }
    int getTransformMode() const { return m_TransformMode; }
    double getWheelSpeed() const { return m_WheelSpeed; }
    double getLeftRightSpeed() const { return m_LeftRightSpeed; }
    double getRightSpeed() const { return m_RightSpeed; }
    double getMiddleSpeed() const { return m_MiddleSpeed; }

    virtual void saveTo(QXmlStreamWriter *writer);
    virtual void loadFrom(QXmlStreamReader *reader);

    void glInit() override;
    void glPaint() override;
    void glResize(int width, int height) override;

protected:
    void init();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    friend class SceneObserver;

    void sceneRedraw(qel::main::Event *event);
    void elementFocused(qel::main::Event *event);
    void setFocusElement(qel::scene::SceneElement *element);
    void settingsUpdate(qel::main::Event *event = nullptr);
    void shiftElementTransformMode();
    void toggleAxis(AXIS axis);
    void drawModeOverlay();
    /// Requests a repaint from any thread.
    void requestRepaint();

    bool inElementMode(Qt::KeyboardModifiers modifiers) const;
    void startElementTransform();
    void rotate(int dx, int dy, Qt::KeyboardModifiers modifiers, bool element);
    void zoom(double newScale);
    void pick(int x, int y);

    SceneHandle m_Scene;
    qel::scene::SceneDrawer *mp_Drawer = nullptr;
    SceneObserver *mp_Observer = nullptr;
    bool m_NeedsInit = false;
    Matrix m_Transform;
    double m_Scale = 1.0;
    double m_OldScale = 1.0;
    qel::util::VyrPointer<qel::scene::SceneElement> mp_FocusedElement;
    bool m_HasFocus = false;
    QRecursiveMutex *mp_Mutex = nullptr;
    int m_MouseX = 0, m_MouseY = 0;
    int m_PrevX = 0, m_PrevY = 0;
    int m_Dx = 0, m_Dy = 0;
    int m_PressX = -1, m_PressY = -1;
    Qt::KeyboardModifiers m_Modifiers;
    int m_AxisMask = X | Y | Z;
    int m_TransformMode = SCREEN;
    double m_WheelSpeed = 100.0;
    double m_LeftRightSpeed = 100.0;
    double m_RightSpeed = 100.0;
    double m_MiddleSpeed = 100.0;
};

} // namespace gui
} // namespace qel
