// The reference plane's grid drawn into an off-screen frame under an orthographic view of
// x and y from -25 to 25 (10 pixels a unit) and read back pixel by pixel.
#include "quarrow/DiagramTestSupport.h"

#include "quarrow/scene/SceneReferencePlane.h"

#include "tests/ostrel/OffscreenFrame.h"

#include <QOpenGLFramebufferObject>
#include <QtTest>

#include <GL/gl.h>

#include <cmath>
#include <memory>

using qel::scene::diagram::SceneReferencePlane;
using collisiontest::ElementHandle;

namespace {
constexpr int Size = 500;

QPoint pixelOf(double x, double y)
{
    return QPoint(int(std::lround((x + 25.0) * 10.0)), int(std::lround((25.0 - y) * 10.0)));
}

bool isPlaneColoured(const QColor &c)
{
    return c.red() > 150 && c.blue() > 150 && c.green() < 120;
}

/// Whether a pixel within one of the point shows the plane's colour.
bool planeNear(const QImage &image, double x, double y)
{
    const QPoint p = pixelOf(x, y);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (isPlaneColoured(image.pixelColor(p.x() + dx, p.y() + dy)))
                return true;
    return false;
}
} // namespace

class TestPlaneDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_Gl.surface.create();
        QVERIFY(m_Gl.context.create());
        QVERIFY(m_Gl.context.makeCurrent(&m_Gl.surface));
        m_Gl.frame = std::make_unique<QOpenGLFramebufferObject>(Size, Size);
    }

    void gridEveryTenUnitsOnlyWhenBound()
    {
        SceneReferencePlane unbound(nullptr, QStringLiteral("plane"));
        QVERIFY(!planeNear(render(&unbound), 10, 5));

        ElementHandle model = collisiontest::model(QStringLiteral("jaw"), meshtest::quad());
        SceneReferencePlane plane(model.get(), QStringLiteral("plane"));
        const QImage image = render(&plane);
        for (double x : {-20.0, -10.0, 10.0, 20.0})
            QVERIFY2(planeNear(image, x, 5), qPrintable(QString::number(x)));
        QVERIFY(planeNear(image, 5, -10));
        QVERIFY(!planeNear(image, 5, 5));
        QVERIFY(!planeNear(image, -5, -5));
        // The direction runs along +x from the origin, in the lighter plane colour.
        QVERIFY(planeNear(image, 5, 0));

        plane.setShowGrid(false);
        QVERIFY(!planeNear(render(&plane), 10, 5));
    }

private:
    QImage render(qel::scene::SceneElement *element) { return m_Gl.render(element, -25, 25, -25, 25); }

    rendertest::OffscreenFrame m_Gl;
};

QTEST_MAIN(TestPlaneDrawing)
#include "tst_planedrawing.moc"
