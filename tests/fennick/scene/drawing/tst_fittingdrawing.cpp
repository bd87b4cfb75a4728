// A fitting plane's grid drawn into an off-screen frame under an orthographic view and
// read back pixel by pixel: the rectangle 0.3 to 2.5 by 0 to 1 at scaling factor 1.

#include "tests/fennick/scene/FittingXml.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "fennick/scene/SceneFittingPlane.h"

#include "tests/ostrel/OffscreenFrame.h"

#include <QOpenGLFramebufferObject>
#include <QtTest>

#include <GL/gl.h>

using qel::scene::fittingtools::SceneFittingPlane;
using scenetest::Handle;

namespace {

// 100 pixels a unit over x from -0.5 to 3.5 and y from -0.5 to 1.5.
constexpr int Width = 400, Height = 200;

QPoint pixelOf(double x, double y)
{
    return QPoint(int((x + 0.5) * 100.0), int((1.5 - y) * 100.0));
}

bool isGreen(const QColor &c)
{
    return c.green() > 120 && c.red() < 60 && c.blue() < 60;
}

/// Whether a pixel within one of (x, y) is green (a line on a pixel border may land on
/// either side).
bool greenNear(const QImage &image, double x, double y)
{
    const QPoint p = pixelOf(x, y);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (isGreen(image.pixelColor(p.x() + dx, p.y() + dy)))
                return true;
    return false;
}

} // namespace

class TestFittingDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_Gl.surface.create();
        QVERIFY(m_Gl.context.create());
        QVERIFY(m_Gl.context.makeCurrent(&m_Gl.surface));
        m_Gl.frame = std::make_unique<QOpenGLFramebufferObject>(Width, Height);
    }

    void gridCoversTheRectangle()
    {
        Handle model(new scenetest::TestElement(QStringLiteral("M")));
        qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
        scene->addElement(model);
        const QByteArray xml = "<element><planeBase x=\"0\" y=\"0\" z=\"0\"/>"
                               "<planeCenter x=\"0\" y=\"0\" z=\"0\" xmax=\"2.5\" ymax=\"1\" xmin=\"0.3\" ymin=\"0\"/>"
                               "<planeOrientation x=\"0\" y=\"0\" z=\"0\" degree=\"0\"/><reference elementName=\"M\"/>"
                               "</element>";
        const Handle plane = fittingxml::load(SceneFittingPlane::TypeName, xml, scene.get());
        plane->setScalingFactor(1.0);
        const QImage image = render(plane.get());
        // Vertical lines at 0.3, 1.3 and 2.3, the closing one at 3 (the first multiple of
        // the step at or beyond xmax); none between them or beyond.
        for (double x : {0.3, 1.3, 2.3, 3.0})
            QVERIFY2(greenNear(image, x, 0.5), qPrintable(QString::number(x)));
        for (double x : {0.8, 1.8, 2.7, 3.3})
            QVERIFY2(!greenNear(image, x, 0.5), qPrintable(QString::number(x)));
        // Along y = 0 and y = 1 from 0.3 to 3; nothing above.
        QVERIFY(greenNear(image, 2.75, 0.0));
        QVERIFY(greenNear(image, 2.75, 1.0));
        QVERIFY(!greenNear(image, 2.75, 1.25));
        QVERIFY(!greenNear(image, 0.1, 1.0));

        static_cast<SceneFittingPlane *>(plane.get())->setPlaneVisible(false);
        QVERIFY(!greenNear(render(plane.get()), 1.3, 0.5));
    }

private:
    QImage render(qel::scene::SceneElement *element) { return m_Gl.render(element, -0.5, 3.5, -0.5, 1.5); }

    rendertest::OffscreenFrame m_Gl;
};

QTEST_MAIN(TestFittingDrawing)
#include "tst_fittingdrawing.moc"
