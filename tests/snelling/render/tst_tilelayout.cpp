// How pictures are cut into tiles and which part of the frustum each tile draws.

#include "snelling/render/TileLayout.h"

#include <QtTest>

#include <cmath>

using qel::grab::render::Tile;
using qel::grab::render::TileLayout;

// Checks the arithmetic of the tile layout without drawing anything, so no window or GL context is
// needed. A layout is built from the picture size and the largest tile size; each tile then gives
// its rectangle in the picture and its edges in the frustum. The tests check both: the rectangles
// have to fill the picture without gap or overlap, and the edges have to join up to the frustum of
// the whole picture. Tiles are numbered from the bottom left, row by row, while picture rows count
// from the top.
class TestTileLayout : public QObject
{
    Q_OBJECT

private slots:
    void tilesOfAPicture_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        // The expected counts are the sizes divided by 512 and rounded up: 10000 / 512 = 19.5
        // gives 20 columns and 7500 / 512 = 14.6 gives 15 rows.
        QTest::newRow("512 x 512: one") << 512 << 512 << 1 << 1;
        QTest::newRow("513 wide: two columns") << 513 << 512 << 2 << 1;
        QTest::newRow("1000 x 700: four") << 1000 << 700 << 2 << 2;
        QTest::newRow("2 x 2") << 2 << 2 << 1 << 1;
        QTest::newRow("10000 x 7500") << 10000 << 7500 << 20 << 15;
    }
    void tilesOfAPicture()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, columns);
        QFETCH(int, rows);
        const TileLayout layout(width, height, 512, 1.0);
        QCOMPARE(layout.columns(), columns);
        QCOMPARE(layout.rows(), rows);
        // Every picture pixel is covered exactly once.
        std::vector<int> covered(std::size_t(width) * std::size_t(height), 0);
        for (int i = 0; i < layout.count(); ++i) {
            const Tile t = layout.tile(i);
            QVERIFY(t.width >= 1 && t.width <= 512 && t.height >= 1 && t.height <= 512);
            for (int y = t.pictureY; y < t.pictureY + t.height; ++y)
                for (int x = t.pictureX; x < t.pictureX + t.width; ++x)
                    ++covered[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        }
        QVERIFY(std::all_of(covered.begin(), covered.end(), [](int c) { return c == 1; }));
    }

    void theExampleOfFourTiles()
    {
        const TileLayout layout(1000, 700, 512, 1.0);
        // The bottom row has the full height and starts at picture row 700 - 512 = 188; the 188
        // rows left over go to the top. In the same way the right column gets the remaining 1000 -
        // 512 = 488 pixels.
        const Tile bottomLeft = layout.tile(0);
        QCOMPARE(QRect(bottomLeft.pictureX, bottomLeft.pictureY, bottomLeft.width, bottomLeft.height),
                 QRect(0, 188, 512, 512));
        const Tile bottomRight = layout.tile(1);
        QCOMPARE(QRect(bottomRight.pictureX, bottomRight.pictureY, bottomRight.width, bottomRight.height),
                 QRect(512, 188, 488, 512));
        const Tile topLeft = layout.tile(2);
        QCOMPARE(QRect(topLeft.pictureX, topLeft.pictureY, topLeft.width, topLeft.height), QRect(0, 0, 512, 188));
        const Tile topRight = layout.tile(3);
        QCOMPARE(QRect(topRight.pictureX, topRight.pictureY, topRight.width, topRight.height), QRect(512, 0, 488, 188));
        QCOMPARE(layout.tile(1).column, 1);
        QCOMPARE(layout.tile(2).row, 1);
    }

    void theSecondColumnOf513IsOnePixelWide()
    {
        // The smallest possible remainder, 513 - 512 = 1, must still give a valid tile and not one
        // of width 0.
        const TileLayout layout(513, 512, 512, 1.0);
        QCOMPARE(layout.tile(1).width, 1);
        QCOMPARE(layout.tile(1).pictureX, 512);
    }

    void tilesShareTheFrustumOfTheWholePicture()
    {
        const int width = 1000;
        const int height = 700;
        const TileLayout layout(width, height, 512, 1.0);
        // Half the height of the frustum at distance 1. Half the width follows from the shape of
        // the picture: t * 1000 / 700.
        const double t = std::tan(TileLayout::GrabHalfAngle);
        QCOMPARE(layout.halfHeight(), t);
        // The outer edges are those of the whole picture; inner edges meet.
        QCOMPARE(layout.tile(0).left, -t * width / height);
        QCOMPARE(layout.tile(0).bottom, -t);
        QVERIFY(std::abs(layout.tile(3).right - t * width / height) < 1e-12);
        QVERIFY(std::abs(layout.tile(3).top - t) < 1e-12);
        // The seam is at picture column 512, 12 pixels right of the centre, so both edges should
        // be 24 * t / 700. They may be reached by different sums, hence a tolerance instead of an
        // exact comparison.
        QVERIFY(std::abs(layout.tile(0).right - layout.tile(1).left) < 1e-12);
        QVERIFY(std::abs(layout.tile(0).top - layout.tile(2).bottom) < 1e-12);
        // A pixel is square: 2t/H wide and high.
        const Tile tile = layout.tile(1);
        // Tile 1 is 488 x 512, so this also shows that a cut tile gets a narrower piece of the
        // frustum: 488 * 2t / 700 wide. With the full width its part of the picture would come out
        // squeezed.
        QVERIFY(std::abs((tile.right - tile.left) / tile.width - 2 * t / height) < 1e-15);
        QVERIFY(std::abs((tile.top - tile.bottom) / tile.height - 2 * t / height) < 1e-15);
    }
};

QTEST_GUILESS_MAIN(TestTileLayout)
#include "tst_tilelayout.moc"
