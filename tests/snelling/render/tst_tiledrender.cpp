// Rendering a known scene off screen: tiles put together give the picture one
// framebuffer gives, the background stays transparent, a failed render leaves nothing.

#include "tests/CapturedLog.h"
#include "tests/snelling/GrabTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "snelling/render/TiledSceneRenderer.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace grabtest;
using qel::grab::render::TiledSceneRenderer;

// Renders one small scene of a red and a blue cube into QImages and compares pixels. The scene is
// built once and shared by the tests, which change only the camera, the picture size and the tile
// size. Each test makes its own renderer for it, except the one that passes an empty scene pointer
// and the one that calls the static copyTile() on plain images.
class TestTiledRender : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    qel::util::VyrPointer<qel::scene::Scene> m_Scene;

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        m_Scene = new qel::scene::Scene();
        // The root's axes and grid would cross the pictures.
        m_Scene->getRootNode()->setVisible(false);
        auto *red = rendertest::cube("Red", Qt::red);
        auto *blue = rendertest::cube("Blue", Qt::blue);
        m_Scene->addElement(red);
        m_Scene->addElement(blue);
        rendertest::moveTo(red, -0.6, -0.2, 0);
        rendertest::moveTo(blue, 0.7, 0.4, -0.5);
    }

    void tilesMakeTheSamePictureAsOneFramebuffer()
    {
        const Matrix camera = scaledCamera(1.0);
        QImage tiled(1000, 700, QImage::Format_ARGB32);
        TiledSceneRenderer tiles(m_Scene);
        QVERIFY(tiles.render(tiled, camera));
        // With tiles of 512 the 1000 x 700 picture takes two columns and two rows, so there are
        // seams in both directions.
        QCOMPARE(tiles.lastTileSize(), 512);

        QImage whole(1000, 700, QImage::Format_ARGB32);
        TiledSceneRenderer one(m_Scene);
        one.setMaxTileSize(1024);
        QVERIFY(one.render(whole, camera));
        // Makes sure the reference really came from one framebuffer: 1024 covers 1000 x 700 in a
        // single tile. With a smaller size tiles would be compared with tiles.
        QCOMPARE(one.lastTileSize(), 1024);

        const int drawn = drawnPixels(whole);
        // Two empty pictures would also be equal, so the scene has to show in a fair number of the
        // 700000 pixels.
        QVERIFY2(drawn > 20000, qPrintable(QString::number(drawn)));
        // Rasterisation at the tile seams may round a pixel the other way, no more.
        const int differing = differingPixels(tiled, whole, 2);
        QVERIFY2(differing <= 50, qPrintable(QStringLiteral("%1 of %2 drawn").arg(differing).arg(drawn)));
        QCOMPARE(tiled.format(), QImage::Format_ARGB32);
    }

    void theBackgroundIsTransparent()
    {
        QImage picture(300, 200, QImage::Format_ARGB32);
        picture.fill(Qt::white); // whatever was there goes
        TiledSceneRenderer renderer(m_Scene);
        QVERIFY(renderer.render(picture, scaledCamera(1.0)));
        QVERIFY(cornersTransparent(picture));
        // The red cube left of the centre is drawn opaque.
        const QColor red = picture.pixelColor(150 - 35, 100 + 10);
        QCOMPARE(red.alpha(), 255);
        QVERIFY2(rendertest::isReddish(red), qPrintable(rendertest::describe(red)));
    }

    void theCameraMovesTheView()
    {
        QImage left(200, 200, QImage::Format_ARGB32);
        QImage right(200, 200, QImage::Format_ARGB32);
        TiledSceneRenderer renderer(m_Scene);
        Matrix camera = scaledCamera(1.0);
        QVERIFY(renderer.render(left, camera));
        // Row 0, column 3 holds the shift along x. The renderer is the one used before, so a
        // second call has to follow the new camera.
        camera(0, 3) = 200.0; // the scene moves right in the picture
        QVERIFY(renderer.render(right, camera));
        QVERIFY(differingPixels(left, right, 2) > 1000);
    }

    void withoutSceneNothingIsRendered()
    {
        testsupport::CapturedLog log;
        QImage picture(64, 64, QImage::Format_ARGB32);
        // The white fill makes the last check tell something: the failed render has to clear the
        // picture, not just leave it alone.
        picture.fill(Qt::white);
        // The braces are needed: with round brackets the line would declare a function.
        TiledSceneRenderer renderer{qel::util::VyrPointer<qel::scene::Scene>()};
        QVERIFY(!renderer.render(picture, scaledCamera(1.0)));
        QVERIFY(log.sink->contains(QStringLiteral("no root element")));
        QCOMPARE(drawnPixels(picture), 0);
    }

    void copyingATileUnpremultipliesAndCutsAtTheEdges()
    {
        QImage tile(4, 3, QImage::Format_ARGB32_Premultiplied);
        // Red is stored multiplied by alpha, and 64 * 255 / 128 = 127.5, hence the two possible
        // values and the tolerance of 1 below.
        tile.fill(qRgba(64, 0, 0, 128)); // straight: (127 or 128, 0, 0, 128)
        QImage target(6, 5, QImage::Format_ARGB32);
        target.fill(Qt::transparent);
        // At (3, 3) only columns 3 to 5 and rows 3 to 4 of the 4 x 3 tile fit into the 6 x 5
        // target, which makes the 6 drawn pixels counted at the end. The pixels left of the tile
        // and above it must stay transparent.
        TiledSceneRenderer::copyTile(tile, target, 3, 3);
        QCOMPARE(qAlpha(target.pixel(3, 3)), 128);
        QVERIFY(qAbs(qRed(target.pixel(5, 4)) - 128) <= 1);
        QCOMPARE(qAlpha(target.pixel(2, 3)), 0);
        QCOMPARE(qAlpha(target.pixel(3, 2)), 0);
        QCOMPARE(drawnPixels(target), 3 * 2);
    }
};

QTEST_MAIN(TestTiledRender)
#include "tst_tiledrender.moc"
