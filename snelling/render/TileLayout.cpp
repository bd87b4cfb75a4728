/*
 * Computes how a picture is cut into tiles, and each tile's pixels and frustum part, from plain
 * arithmetic without GL.
 */
#include "snelling/render/TileLayout.h"

#include <cmath>

namespace qel {
namespace grab {
namespace render {

// The counts round up: 1300 pixels in tiles of 512 give (1299 + 512) / 512 = 3.
TileLayout::TileLayout(int width, int height, int tileSize, double zNear, double halfAngle)
    : m_Width(width),
      m_Height(height),
      m_TileSize(tileSize),
      m_Columns((width - 1 + tileSize) / tileSize),
      m_Rows((height - 1 + tileSize) / tileSize),
      m_HalfHeight(zNear * std::tan(halfAngle))
{
}

Tile TileLayout::tile(int index) const
{
    Tile t;
    t.row = index / m_Columns;
    t.column = index % m_Columns;
    t.width = t.column == m_Columns - 1 ? m_Width - (m_Columns - 1) * m_TileSize : m_TileSize;
    t.height = t.row == m_Rows - 1 ? m_Height - (m_Rows - 1) * m_TileSize : m_TileSize;
    t.pictureX = t.column * m_TileSize;
    // Rows count upwards but pictureY downwards: for a height of 1300 and tiles of 512, rows 0, 1
    // and 2 start at 788, 276 and 0.
    t.pictureY = t.row == m_Rows - 1 ? 0 : m_Height - (t.row + 1) * m_TileSize;
    const double pixel = 2.0 * m_HalfHeight / m_Height;
    t.left = -m_HalfHeight * m_Width / m_Height + t.column * m_TileSize * pixel;
    t.right = t.left + t.width * pixel;
    t.bottom = -m_HalfHeight + t.row * m_TileSize * pixel;
    t.top = t.bottom + t.height * pixel;
    return t;
}

} // namespace render
} // namespace grab
} // namespace qel
