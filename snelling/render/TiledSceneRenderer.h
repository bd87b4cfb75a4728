#pragma once

#include "snelling/SnellingExport.h"

#include "kernel/math/Matrix.h"
#include "kernel/util/VyrPointer.h"

#include <QString>

#include <vector>

class QImage;

namespace qel {
namespace scene {
class Scene;
class SceneDrawer;
class SceneElement;
}
namespace util {
class VyrProgressDialog;
}
namespace grab {
namespace render {

struct Tile;

/// Renders a scene off screen into a picture of any size, tile by tile through a
/// framebuffer object of at most 512 × 512 pixels (less where the GL's texture size is
/// smaller), so the size is bounded by memory only.
///
/// The camera is a view's scaled transform; the picture shows what a view of the same
/// aspect ratio would, at a vertical half-angle of 0.40391905546154483 rad, opaque and
/// transparent elements only (no information layer, picked points or axes). Where
/// nothing is drawn the picture stays transparent (alpha 0).
///
/// render runs in any thread but the application thread's waits: it makes its GL context
/// there first. It holds the scene's data, transform and structure locks while the tiles
/// are drawn, so nothing changes or moves during the picture and the views skip drawing.
class SNELLING_EXPORT TiledSceneRenderer
{
public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    static constexpr int MaxTileSize = 512;

    explicit TiledSceneRenderer(const qel::util::VyrPointer<qel::scene::Scene> &scene);

    /// Tiles of at most size × size (still limited by the GL's texture size).
    void setMaxTileSize(int size) { m_MaxTileSize = size; }
    /// Shows "Building Picture" while the tiles are drawn.
    void setShowProgress(bool show) { m_ShowProgress = show; }

    /// Clears the target (32-bit ARGB, not premultiplied) to transparent and renders into
    /// it. False, logged, when no picture could be made (no root element, no GL context,
    /// a framebuffer that could not be bound): the target is then transparent.
    bool render(QImage &target, const Matrix &camera);

    /// The tile size the last render used (0 before one).
    int lastTileSize() const { return m_LastTileSize; }

    /// Draws the scene below root into the bound framebuffer as the tile's part of the
    /// picture: background cleared to alpha 0, the tile's frustum, opaque and transparent
    /// elements only. The caller's context is current.
    static void drawTile(qel::scene::SceneDrawer &drawer, qel::scene::SceneElement *root, const Tile &tile,
                         const Matrix &camera);

    /// Copies a tile read back from the framebuffer (premultiplied) into the picture at
    /// (x, y), a scan line at a time, un-premultiplied. Rows and columns outside the
    /// picture are cut off.
    static void copyTile(const QImage &tile, QImage &target, int x, int y);
    /// The same for rows as glReadPixels gives them in GL_BGRA bytes: width × height
    /// pixels, bottom row first.
    static void copyRows(const quint32 *bottomUp, int width, int height, QImage &target, int x, int y);

private:
    bool renderTiles(QImage &target, const Matrix &camera, qel::util::VyrProgressDialog *progress);

    qel::util::VyrPointer<qel::scene::Scene> m_Scene;
    int m_MaxTileSize = MaxTileSize;
    bool m_ShowProgress = false;
    int m_LastTileSize = 0;
    /// One tile's pixels as read back, reused from tile to tile.
    std::vector<quint32> m_Pixels;
};

} // namespace render
} // namespace grab
} // namespace qel
