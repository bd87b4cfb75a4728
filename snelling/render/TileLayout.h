#pragma once

#include "snelling/SnellingExport.h"

namespace qel {
namespace grab {
namespace render {

/// One tile of a picture rendered in pieces: its place in the picture (top row 0) and
/// its part of the picture's frustum at the near plane.
struct SNELLING_EXPORT Tile
{
    int column = 0;
    int row = 0;      ///< counted from the bottom of the picture
    int width = 0;
    int height = 0;
    int pictureX = 0; ///< picture column of the tile's left edge
    int pictureY = 0; ///< picture row of the tile's top row
    double left = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double top = 0.0;
};

/// How a picture of width × height is cut into tiles of at most tileSize × tileSize: full
/// tiles from the bottom left, the rest in the last column and the top row. The whole
/// picture spans the frustum x in [-t·W/H, t·W/H], y in [-t, t] at the near distance,
/// t = near · tan(halfAngle), so every pixel covers 2t/H in both directions.
class SNELLING_EXPORT TileLayout
{
public:
    /// Vertical half-angle of grabbed pictures (23.142857°).
    static constexpr double GrabHalfAngle = 0.40391905546154483;

    /// width, height and tileSize at least 1.
    TileLayout(int width, int height, int tileSize, double zNear, double halfAngle = GrabHalfAngle);

    int columns() const { return m_Columns; }
    int rows() const { return m_Rows; }
    int count() const { return m_Columns * m_Rows; }
    int tileSize() const { return m_TileSize; }
    /// Tile i: row i / columns, column i % columns.
    Tile tile(int index) const;
    /// Half the picture's height at the near plane.
    double halfHeight() const { return m_HalfHeight; }

private:
    int m_Width;
    int m_Height;
    int m_TileSize;
    int m_Columns;
    int m_Rows;
    double m_HalfHeight;
};

} // namespace render
} // namespace grab
} // namespace qel
