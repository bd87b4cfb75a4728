/*
 * Draws a scene frame by frame into one framebuffer object and appends each frame's pixels to a
 * device as raw 32-bit rows. The calls build on each other: create makes the context and reads the
 * texture limit, createFramebuffer needs both and makes framebuffer, drawer and pixel buffers, and
 * renderFrame refuses to run until these exist. The methods that use GL make the context current
 * themselves and give it up before returning, so between calls it can be handed to another thread.
 * A frame goes from the framebuffer to m_BottomUp, is flipped into m_TopDown and written from
 * there.
 */
#include "snelling/render/FrameRenderer.h"

#include "snelling/render/OffscreenGLContext.h"

#include "kernel/util/Logger.h"
#include "ostrel/render/SceneDrawer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstring>

namespace qel {
namespace grab {
namespace render {

using qel::scene::SceneDrawer;

FrameRenderer::FrameRenderer(const qel::util::VyrPointer<qel::scene::Scene> &scene) : m_Scene(scene) {}

FrameRenderer::~FrameRenderer()
{
    release();
}

bool FrameRenderer::create()
{
    // A repeated create starts afresh, and the limit stays 0 when a step below fails, so
    // maxTextureSize never reports an old context's value.
    release();
    m_MaxTextureSize = 0;
    auto context = std::make_unique<OffscreenGLContext>();
    if (!context->create()) {
        QEL_LOG(qel::log::Warning, "Grab", "Could not create OpenGL context!");
        return false;
    }
    if (!context->makeCurrent()) {
        QEL_LOG(qel::log::Warning, "Grab", "Current OpenGL context is invalid!");
        return false;
    }
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // Failures only clear this flag, so the context is given up on one path. The members are set
    // after both checks; a rejected context dies with the local pointer.
    bool ok = true;
    if (size < 1) {
        QEL_LOG(qel::log::Warning, "Grab", "Could not determine the maximum texture size");
        ok = false;
    } else if (!QOpenGLFramebufferObject::hasOpenGLFramebufferObjects()) {
        QEL_LOG(qel::log::Warning, "Grab", "Your OpenGL implementation doesn't support framebuffer objects");
        ok = false;
    }
    context->doneCurrent();
    if (!ok)
        return false;
    m_MaxTextureSize = size;
    mp_Context = std::move(context);
    return true;
}

bool FrameRenderer::createFramebuffer(int width, int height)
{
    if (!mp_Context || width < 1 || height < 1 || width > m_MaxTextureSize || height > m_MaxTextureSize)
        return false;
    if (!mp_Context->makeCurrent()) {
        QEL_LOG(qel::log::Warning, "Grab", "Current OpenGL context is invalid!");
        return false;
    }
    mp_Fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::CombinedDepthStencil,
                                                        GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8));
    const bool valid = mp_Fbo->isValid();
    // The drawer is made only for a valid framebuffer; an invalid one is deleted here, while the
    // context is still current.
    if (valid)
        mp_Drawer = std::make_unique<SceneDrawer>(m_Scene);
    else
        mp_Fbo.reset();
    mp_Context->doneCurrent();
    if (!valid) {
        QEL_LOG(qel::log::Warning, "Grab", "Couldn't create framebuffer object of %d x %d", width, height);
        return false;
    }
    m_Width = width;
    m_Height = height;
    // Widened before multiplying, so the product is not computed in int. 1920 × 1080 gives
    // 2,073,600 pixels, about 8.3 MB in each buffer.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    m_BottomUp.resize(pixels);
    m_TopDown.resize(pixels);
    return true;
}

void FrameRenderer::moveToThread(QThread *thread)
{
    if (mp_Context)
        mp_Context->moveToThread(thread);
}

void FrameRenderer::release()
{
    if (!mp_Context)
        return;
    // Framebuffer and drawer own GL objects: deleted while the context is current.
    const bool current = mp_Context->makeCurrent();
    if (!current)
        mp_Fbo.release(); // no context to delete it in: leaked rather than deleted in a foreign one
    mp_Fbo.reset();
    mp_Drawer.reset();
    mp_Context->doneCurrent();
    mp_Context.reset();
}

bool FrameRenderer::renderFrame(const Matrix &camera, QIODevice &chunk)
{
    // Cleared on each call, so the caller can tell a lost context from a failure that cost only
    // this frame.
    m_ContextLost = false;
    if (!mp_Context || !mp_Fbo || !mp_Drawer)
        return false;
    if (!mp_Context->makeCurrent()) {
        QEL_LOG(qel::log::Warning, "Grab", "Could not make OpenGL context current!");
        m_ContextLost = true;
        return false;
    }
    if (!mp_Fbo->bind()) {
        QEL_LOG(qel::log::Warning, "Grab", "Couldn't bind FBO to OpenGL context");
        mp_Context->doneCurrent();
        return false;
    }
    // Without a scene or root the frame is still cleared, read back and written: it becomes a
    // frame of plain background.
    qel::scene::SceneElement *root = m_Scene ? m_Scene->getRootNode().get() : nullptr;
    // The attribute stack does not hold the matrices, so projection and modelview are pushed
    // separately; the pops after the read back mirror this.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    const QColor &background = mp_Drawer->getBackgroundColor();
    glClearColor(GLclampf(background.redF()), GLclampf(background.greenF()), GLclampf(background.blueF()), 0.0f);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    mp_Drawer->resize(m_Width, m_Height);
    // glClear obeys the colour mask: a closed channel would keep the previous frame's values in
    // the reused framebuffer.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, double(m_Width) / double(m_Height), SceneDrawer::ZNEAR, SceneDrawer::ZFAR);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHT0);
    // The modelview matrix stays the identity here; the camera reaches the drawing as an argument.
    if (root != nullptr)
        mp_Drawer->glDraw(root, nullptr, camera, 0.0, SceneDrawer::DRAW_ALL, 7);
    glFlush();

    // Rows are packed without gaps, as the buffer holds exactly width × height pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, m_Width, m_Height, GL_BGRA, GL_UNSIGNED_BYTE, m_BottomUp.data());
    // GL keeps an error until it is asked for, so one raised while drawing also discards the
    // frame. It is judged only after state and context have been given back.
    const GLenum error = glGetError();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    mp_Fbo->release();
    mp_Context->doneCurrent();
    if (error != GL_NO_ERROR) {
        QEL_LOG(qel::log::Warning, "Grab", "%s", "Picture couldn't be grabbed by FBO");
        return false;
    }
    // GL rows run bottom up; the chunk's frames top row first.
    const std::size_t row = std::size_t(m_Width);
    // At a height of 1080, row 0 is copied from GL row 1079 and row 1079 from GL row 0.
    for (int y = 0; y < m_Height; ++y)
        std::memcpy(m_TopDown.data() + std::size_t(y) * row, m_BottomUp.data() + std::size_t(m_Height - 1 - y) * row,
                    row * sizeof(quint32));
    const qint64 start = chunk.pos();
    const char *bytes = reinterpret_cast<const char *>(m_TopDown.data());
    qint64 left = qint64(m_TopDown.size() * sizeof(quint32));
    // A device may take only part of the bytes, so the rest is offered again; a write of 0 counts
    // as failure, or the loop would not end.
    while (left > 0) {
        const qint64 written = chunk.write(bytes, left);
        if (written <= 0) {
            QEL_LOG(qel::log::Warning, "Grab", "%s", qPrintable(QStringLiteral("Couldn't write %1 bytes to temporary file").arg(left)));
            // A part of a frame would shift every later frame: cut the chunk back to
            // whole frames.
            if (auto *file = qobject_cast<QFileDevice *>(&chunk))
                file->resize(start);
            else if (auto *buffer = qobject_cast<QBuffer *>(&chunk))
                buffer->buffer().truncate(int(start));
            chunk.seek(start);
            return false;
        }
        bytes += written;
        left -= written;
    }
    return true;
}

} // namespace render
} // namespace grab
} // namespace qel
