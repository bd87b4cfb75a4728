/*
 * Renders one picture of a scene by drawing it tile by tile into a framebuffer object and copying
 * each tile to its place in a QImage. render prepares the target, makes the context current and
 * takes the scene locks, then renderTiles asks TileLayout for each tile, draws it with drawTile,
 * reads it into m_Pixels and lets copyRows flip and un-premultiply it. Once the target has been
 * converted, a failure in any of these steps ends with a transparent picture and false.
 */
#include "snelling/render/TiledSceneRenderer.h"

#include "snelling/render/OffscreenGLContext.h"
#include "snelling/render/TileLayout.h"

#include "kernel/util/HugePages.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/VyrProgressDialog.h"
#include "ostrel/render/SceneDrawer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneLocker.h"

#include <QImage>
#include <QRgb>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <GL/gl.h>

#include <algorithm>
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
    // The copy functions write straight 32-bit pixels through raw scan line pointers, so the
    // target must have exactly this format.
    if (target.format() != QImage::Format_ARGB32)
        target = target.convertToFormat(QImage::Format_ARGB32);
    // A picture of many megabytes not yet touched: huge pages spare most page faults.
    qel::util::adviseHugePages(target.bits(), std::size_t(target.sizeInBytes()));
    // The tiles cover every pixel, so a render that succeeds writes the whole picture; one
    // that fails leaves it transparent, never with what the memory held before.
    if (!m_Scene || !m_Scene->getRootNode()) {
        target.fill(Qt::transparent);
        QEL_LOG(qel::log::Warning, "Grab", "Couldn't render the scene: it has no root element");
        return false;
    }
    // Made before the scene is locked: create waits for the application thread, which could not
    // answer while it waited for one of those locks.
    OffscreenGLContext context;
    if (!context.create()) {
        target.fill(Qt::transparent);
        QEL_LOG(qel::log::Warning, "Grab", "Could not create OpenGL context!");
        return false;
    }
    if (!context.makeCurrent()) {
        target.fill(Qt::transparent);
        QEL_LOG(qel::log::Warning, "Grab", "Current OpenGL context is invalid!");
        return false;
    }
    std::unique_ptr<qel::util::VyrProgressDialog> progress;
    if (m_ShowProgress)
        progress = std::make_unique<qel::util::VyrProgressDialog>(QStringLiteral("Building Picture"));
    bool rendered = false;
    {
        qel::scene::SceneLocker lock(m_Scene, qel::scene::SceneLocker::ALL);
        // Drawer and framebuffer are locals of renderTiles, so they are gone before the context is
        // given up below.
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
    // Looked up again because the check in render ran before the locks were taken.
    if (root == nullptr) {
        QEL_LOG(qel::log::Warning, "Grab", "Couldn't render the scene: it has no root element");
        return false;
    }
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // A limit of 16384 leaves the default 512, a limit of 256 gives 256, and an unreadable limit
    // falls back to the configured size. A configured size below 1 becomes 1, which TileLayout
    // needs as a divisor.
    const int tileSize = std::max(1, maxTexture > 0 ? std::min<int>(maxTexture, m_MaxTileSize) : m_MaxTileSize);
    m_LastTileSize = tileSize;
    const TileLayout layout(target.width(), target.height(), tileSize, SceneDrawer::ZNEAR);
    SceneDrawer drawer(m_Scene);
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    const int count = layout.count();
    for (int i = 0; i < count; ++i) {
        // Counts the tiles already finished: tile 3 of 12 shows 25, and 100 is not reached here.
        if (progress)
            progress->setValue(int(double(i) / double(count) * 100.0));
        const Tile tile = layout.tile(i);
        // Remade only when the size changes. A 1300 × 1300 picture in tiles of 512 has 276 pixels
        // left over in the last column and top row, so its nine tiles use six framebuffers.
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
        drawTile(drawer, root, tile, camera);
        glFlush();
        // Read straight into one buffer (GL_BGRA bytes are a QRgb on this machine), rows
        // bottom up: no image made, swizzled and mirrored per tile.
        m_Pixels.resize(std::size_t(tile.width) * std::size_t(tile.height));
        // Rows without gaps, since copyRows steps through the buffer by the tile's width.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, tile.width, tile.height, GL_BGRA, GL_UNSIGNED_BYTE, m_Pixels.data());
        // Asked for on each tile, so an error left by drawing it also ends the render.
        const GLenum error = glGetError();
        fbo->release();
        if (error != GL_NO_ERROR) {
            QEL_LOG(qel::log::Warning, "Grab", "Couldn't read the framebuffer object back (GL error 0x%x)!", error);
            return false;
        }
        copyRows(m_Pixels.data(), tile.width, tile.height, target, tile.pictureX, tile.pictureY);
    }
    return true;
}

// Sets all the state it relies on for each tile, so tiles do not depend on one another or on their
// order.
void TiledSceneRenderer::drawTile(SceneDrawer &drawer, qel::scene::SceneElement *root, const Tile &tile,
                                  const Matrix &camera)
{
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
    // Only viewport and frustum differ between tiles; the camera is that of the whole picture.
    // Each tile sees its own, mostly off-centre, part of one frustum, so neighbouring tiles meet
    // at their edges.
    glFrustum(tile.left, tile.right, tile.bottom, tile.top, SceneDrawer::ZNEAR, SceneDrawer::ZFAR);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHT0);
    drawer.glDraw(root, nullptr, camera, 0.0, SceneDrawer::DRAW_OPAQUE | SceneDrawer::DRAW_TRANSPARENT, 7);
}

namespace {

/// Straight ARGB of premultiplied pixels; the common opaque and empty pixels as they are.
inline void unpremultiplyRow(const quint32 *source, quint32 *target, int count)
{
    for (int i = 0; i < count; ++i) {
        const quint32 p = source[i];
        const quint32 alpha = p >> 24;
        // Alpha 0 gives 0 whatever the colour, which drops the background colour that the clear
        // leaves in undrawn pixels. In between, colour is divided by alpha: red 64 at alpha 128
        // becomes about 128.
        target[i] = alpha == 255u ? p : alpha == 0u ? 0u : qUnpremultiply(p);
    }
}

} // namespace

// The position must lie inside the target, otherwise nothing is copied; a tile reaching over the
// right or bottom edge is cut.
void TiledSceneRenderer::copyRows(const quint32 *bottomUp, int width, int height, QImage &target, int x, int y)
{
    if (x < 0 || y < 0 || x >= target.width() || y >= target.height())
        return;
    const int columns = std::min(width, target.width() - x);
    const int rows = std::min(height, target.height() - y);
    // The source still steps by the full tile width and counts from its full height, even when
    // cut: in a tile of 512 rows, row 0 reads GL row 511, and a cut at the bottom drops the first
    // GL rows.
    for (int row = 0; row < rows; ++row)
        unpremultiplyRow(bottomUp + std::size_t(height - 1 - row) * std::size_t(width),
                         reinterpret_cast<quint32 *>(target.scanLine(y + row)) + x, columns);
}


void TiledSceneRenderer::copyTile(const QImage &tile, QImage &target, int x, int y)
{
    if (x < 0 || y < 0 || x >= target.width() || y >= target.height())
        return;
    // unpremultiplyRow expects premultiplied pixels, so a tile in another format is converted
    // first; one that already fits is used as it is.
    const QImage premultiplied = tile.format() == QImage::Format_ARGB32_Premultiplied
                                     ? tile
                                     : tile.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int columns = std::min(premultiplied.width(), target.width() - x);
    const int rows = std::min(premultiplied.height(), target.height() - y);
    // A QImage already has its top row first, so rows are copied in order, without the flip of
    // copyRows.
    for (int row = 0; row < rows; ++row)
        unpremultiplyRow(reinterpret_cast<const quint32 *>(premultiplied.constScanLine(row)),
                         reinterpret_cast<quint32 *>(target.scanLine(y + row)) + x, columns);
}

} // namespace render
} // namespace grab
} // namespace qel
