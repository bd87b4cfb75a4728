#include "snelling/render/TiledSceneRenderer.h"

#include "snelling/render/OffscreenGLContext.h"
#include "snelling/render/TileLayout.h"

#include "kernel/util/Logger.h"
#include "kernel/util/gui/VyrProgressDialog.h"
#include "ostrel/render/SceneDrawer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneLocker.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qel {
namespace grab {
namespace render {

using qel::scene::SceneDrawer;

TiledSceneRenderer::TiledSceneRenderer(const qel::util::VyrPointer<qel::scene::Scene> &scene) : m_Scene(scene) {}

bool TiledSceneRenderer::render(QImage &target, const Matrix &camera)
{
    if (target.isNull())
        return false;
    if (target.format() != QImage::Format_ARGB32)
        target = target.convertToFormat(QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    if (!m_Scene || !m_Scene->getRootNode()) {
        QEL_LOG(qel::log::Warning, "Grab", "Couldn't render the scene: it has no root element");
        return false;
    }
    OffscreenGLContext context;
    if (!context.create()) {
        QEL_LOG(qel::log::Warning, "Grab", "Could not create OpenGL context!");
        return false;
    }
    if (!context.makeCurrent()) {
        QEL_LOG(qel::log::Warning, "Grab", "Current OpenGL context is invalid!");
        return false;
    }
    std::unique_ptr<qel::util::VyrProgressDialog> progress;
    if (m_ShowProgress)
        progress = std::make_unique<qel::util::VyrProgressDialog>(QStringLiteral("Building Picture"));
    bool rendered = false;
    {
        qel::scene::SceneLocker lock(m_Scene, qel::scene::SceneLocker::ALL);
        rendered = renderTiles(target, camera, progress.get());
    }
    context.doneCurrent();
    if (progress)
        progress->close();
    if (!rendered)
        target.fill(Qt::transparent);
    return rendered;
}

bool TiledSceneRenderer::renderTiles(QImage &target, const Matrix &camera, qel::util::VyrProgressDialog *progress)
{
    qel::scene::SceneElement *root = m_Scene->getRootNode().get();
    if (root == nullptr) {
        QEL_LOG(qel::log::Warning, "Grab", "Couldn't render the scene: it has no root element");
        return false;
    }
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    const int tileSize = std::max(1, maxTexture > 0 ? std::min<int>(maxTexture, m_MaxTileSize) : m_MaxTileSize);
    m_LastTileSize = tileSize;
    const TileLayout layout(target.width(), target.height(), tileSize, SceneDrawer::ZNEAR);
    SceneDrawer drawer(m_Scene);
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    const int count = layout.count();
    for (int i = 0; i < count; ++i) {
        if (progress)
            progress->setValue(int(double(i) / double(count) * 100.0));
        const Tile tile = layout.tile(i);
        if (!fbo || fbo->width() != tile.width || fbo->height() != tile.height) {
            fbo.reset();
            fbo = std::make_unique<QOpenGLFramebufferObject>(tile.width, tile.height,
                                                             QOpenGLFramebufferObject::CombinedDepthStencil,
                                                             GLenum(GL_TEXTURE_2D), GLenum(GL_RGBA8));
        }
        if (!fbo->isValid() || !fbo->bind()) {
            QEL_LOG(qel::log::Warning, "Grab", "Couldn't bind framebuffer object!");
            return false;
        }
        const QColor &background = drawer.getBackgroundColor();
        glClearColor(GLclampf(background.redF()), GLclampf(background.greenF()), GLclampf(background.blueF()), 0.0f);
        glShadeModel(GL_SMOOTH);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_COLOR_MATERIAL);
        drawer.resize(tile.width, tile.height);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(tile.left, tile.right, tile.bottom, tile.top, SceneDrawer::ZNEAR, SceneDrawer::ZFAR);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_LIGHT0);
        drawer.glDraw(root, nullptr, camera, 0.0, SceneDrawer::DRAW_OPAQUE | SceneDrawer::DRAW_TRANSPARENT, 7);
        glFlush();
        const QImage image = fbo->toImage();
        fbo->release();
        if (image.isNull()) {
            QEL_LOG(qel::log::Warning, "Grab", "Couldn't read the framebuffer object back!");
            return false;
        }
        copyTile(image, target, tile.pictureX, tile.pictureY);
    }
    return true;
}

void TiledSceneRenderer::copyTile(const QImage &tile, QImage &target, int x, int y)
{
    if (x < 0 || y < 0 || x >= target.width() || y >= target.height())
        return;
    const QImage straight = tile.format() == QImage::Format_ARGB32 ? tile : tile.convertToFormat(QImage::Format_ARGB32);
    const int columns = std::min(straight.width(), target.width() - x);
    const int rows = std::min(straight.height(), target.height() - y);
    const std::size_t bytes = std::size_t(columns) * 4u;
    for (int row = 0; row < rows; ++row)
        std::memcpy(target.scanLine(y + row) + std::size_t(x) * 4u, straight.constScanLine(row), bytes);
}

} // namespace render
} // namespace grab
} // namespace qel
