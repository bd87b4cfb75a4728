#pragma once

#include "kernel/math/Matrix.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"

#include <QColor>
#include <QSize>

#include <atomic>

namespace qel {
namespace main {
class Event;
}
namespace scene {

class Scene;
class SceneElement;

/// Draws one scene into the current GL context with the fixed-function pipeline:
/// opaque elements in tree order, transparent ones back to front, optionally as an
/// anaglyph, then the focused element's axes, the picked points and the information
/// layer. Owns the view settings (background, point radius, stereo) and follows
/// "SETTINGS_CHANGED". Runs in the thread that holds the context current, under the
/// shared GL mutex and (in views) the scene's data lock.
class OSTREL_EXPORT SceneDrawer
{
public:
    using Matrix = qel::math::Matrix<double, 4, 4>;

    /// Bits of glDraw's flag argument.
    enum DrawFlags {
        DRAW_OPAQUE = 1,
        DRAW_TRANSPARENT = 2,
        DRAW_INFOLAYER = 4,
        DRAW_SELECTEDPOINTS = 8,
        DRAW_ORIENTATION = 16,
        DRAW_ALL = 0xFFFF
    };

    static const double ZNEAR;
    static const double ZFAR;
    static const double ZOBJECTCENTER;

    explicit SceneDrawer(const qel::util::VyrPointer<Scene> &scene);
    virtual ~SceneDrawer();
    SceneDrawer(const SceneDrawer &) = delete;
    SceneDrawer &operator=(const SceneDrawer &) = delete;

    void initialize();
    void resize(int width, int height);
    QSize getSize() const { return m_Size; }
    double aspectRatio() const;
    QColor getBackgroundColor() const { return QColor::fromRgb(m_BackgroundColor.load()); }
    double getPointRadius() const { return m_PointRadius; }
    int getStereoMode() const { return m_StereoMode; }
    double getDisparity() const { return m_Disparity; }

    /// The camera of the glDraw call in progress (same thread); only valid inside it.
    static const Matrix &getCurrentTransform();
    /// Null outside glDraw.
    static const Matrix *currentTransformPointer() { return mp_CurrentTransform; }

    /// Draws the scene below root. focused may be null; s == 0 means C is already
    /// scaled; axisMask bits 1 x, 2 y, 4 z.
    void glDraw(SceneElement *root, SceneElement *focused, const Matrix &camera, double s, int flags,
                int axisMask);
    void glDrawScene(SceneElement *element);
    void glDrawBlendedScene(SceneElement *root, const Matrix &camera);
    void glDrawParentModifiers(SceneElement *element);
    void glDrawOrientation(double length, int axisMask);
    void glDrawSelectedPoints();
    void glDrawInfoLayer(const Matrix &camera, double unused, SceneElement *unusedElement, int axisMask);
    void glDisableClippingPlanes();

private:
    void settingsUpdate(qel::main::Event *event = nullptr);
    void drawPasses(int flags, const Matrix &camera, SceneElement *root);
    void cameraTransform(double eyeOffset, const Matrix &camera, double s);

    qel::util::VyrPointer<Scene> m_Scene;
    QSize m_Size{0, 0};
    // Settings: read again on a settings event, which a project load fires on its command
    // thread, while the application thread draws with them.
    std::atomic<double> m_PointRadius{1.0};
    std::atomic<QRgb> m_BackgroundColor{qRgb(0x4c, 0x4c, 0x4c)};
    std::atomic<int> m_StereoMode{0};
    std::atomic<double> m_Disparity{0.0};

    static const Matrix *mp_CurrentTransform;
};

} // namespace scene
} // namespace qel
