#pragma once

#include "snelling/SnellingExport.h"

#include "kernel/math/Matrix.h"
#include "kernel/util/VyrPointer.h"

#include <QtGlobal>

#include <memory>
#include <vector>

class QIODevice;
class QOpenGLFramebufferObject;
class QThread;

namespace qel {
namespace scene {
class Scene;
class SceneDrawer;
}
namespace grab {
namespace render {

class OffscreenGLContext;

/// Renders whole video frames of a scene, one after the other, into one framebuffer
/// object of the frame's size: 45° vertical field of view, every layer the scene drawer
/// knows (no orientation axes: no element is focused), background at alpha 0.
///
/// create runs in one thread (the context is made current there to read the limits and
/// make the framebuffer), moveToThread hands the objects to the thread that renders;
/// release runs in the thread that holds them last. The caller holds the scene's locks
/// around renderFrame; no lock is taken here (display lists compiled while drawing take
/// the shared context's mutex briefly, as in every view).
class SNELLING_EXPORT FrameRenderer
{
public:
    using Matrix = qel::math::Matrix<double, 4, 4>;

    explicit FrameRenderer(const qel::util::VyrPointer<qel::scene::Scene> &scene);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer &) = delete;
    FrameRenderer &operator=(const FrameRenderer &) = delete;

    /// Makes the context and reads the maximum texture size. False (logged) without a
    /// context, a current context, a readable texture size or framebuffer objects.
    bool create();
    /// The framebuffer of width × height; false (logged) when it cannot be made. Only
    /// after create, with a size within maxTextureSize.
    bool createFramebuffer(int width, int height);
    int maxTextureSize() const { return m_MaxTextureSize; }
    void moveToThread(QThread *thread);
    /// Deletes framebuffer and drawer (context current) and the context (on the
    /// application thread, waited for). Also done by the destructor.
    void release();

    /// Renders one frame as camera sees the scene and appends it to chunk: height rows of
    /// width premultiplied ARGB32 pixels, top row first. False (logged) when the frame is
    /// lost: context not current (fatal: see contextLost), framebuffer not bound, read
    /// back failed or the chunk took less than the whole frame.
    bool renderFrame(const Matrix &camera, QIODevice &chunk);
    /// Whether the last renderFrame could not make the context current.
    bool contextLost() const { return m_ContextLost; }
    /// The last frame's pixels (top row first), for checks.
    const std::vector<quint32> &pixels() const { return m_TopDown; }

private:
    qel::util::VyrPointer<qel::scene::Scene> m_Scene;
    std::unique_ptr<OffscreenGLContext> mp_Context;
    std::unique_ptr<QOpenGLFramebufferObject> mp_Fbo;
    std::unique_ptr<qel::scene::SceneDrawer> mp_Drawer;
    int m_MaxTextureSize = 0;
    int m_Width = 0;
    int m_Height = 0;
    bool m_ContextLost = false;
    std::vector<quint32> m_BottomUp;
    std::vector<quint32> m_TopDown;
};

} // namespace render
} // namespace grab
} // namespace qel
