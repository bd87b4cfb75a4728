// A grid preview drawn into an off-screen frame under an orthographic view and read back:
// each position's marker in its state's colour, the direction markers on the sphere of
// the combined radius, and the GL state left as it was found.

#include "dunmire/IndentationEvents.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/scene/SceneGrid.h"

#include "kernel/main/events/EventHandler.h"
#include "kernel/main/events/EventManager.h"

#include "tests/ostrel/OffscreenFrame.h"

#include <QOpenGLFramebufferObject>
#include <QtTest>

#include <GL/gl.h>

#include <memory>

using qel::indentation::Grid;
using qel::scene::indentation::SceneGrid;
using Vector4 = Grid::Vector4;

namespace {

// 40 pixels a unit over x from -3 to 7 and y from -3 to 3.
constexpr int Width = 400, Height = 240;

// Turns a point in view units into a pixel of the read-back image. Image rows count down from the
// top while y counts up, so y is subtracted from the upper edge: (3, 0) lands on pixel (240, 120)
// and (0, 2) on (120, 40). The point must lie inside the view; x = 7 would give column 400, one
// past the last.
QColor at(const QImage &image, double x, double y)
{
    return image.pixelColor(int((x + 3.0) * 40.0), int((3.0 - y) * 40.0));
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

// Qt Test runs the private slots in the order they are declared, after initTestCase, and they
// share one GL context and frame. A slot that changes GL state must therefore put it back for the
// next one.
class TestGridDrawing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qel::events::EventHandler::getInstance()->registerEventTypes(QStringLiteral("Indentation"));
        m_Gl.surface.create();
        QVERIFY(m_Gl.context.create());
        // The context has to be current before the frame is made, because QOpenGLFramebufferObject
        // creates its GL objects in the current context.
        QVERIFY(m_Gl.context.makeCurrent(&m_Gl.surface));
        QOpenGLFramebufferObjectFormat format;
        // A framebuffer object has no depth buffer by default, and without one the depth test
        // would have nothing to work on.
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        m_Gl.frame = std::make_unique<QOpenGLFramebufferObject>(Width, Height, format);
    }

    void markersInTheirStateColours()
    {
        auto *positions = new Grid::VectorList{new Vector4(0, 0, 0, 1), new Vector4(3, 0, 0, 1), new Vector4(5, 0, 0, 1)};
        auto *rotations = new Grid::VectorList{new Vector4(0, 1, 0, 0)};
        const std::unique_ptr<Grid> grid(new Grid(1, nullptr, positions, rotations, 1, 2, 0, 0, true, QString()));
        SceneGrid element(QStringLiteral("SceneGrid"));
        element.setGrid(grid.get());
        qel::main::EventManager *events = qel::main::EventManager::getInstance();
        // The event carries the address of the grid's own position, with the grid as sender.
        // Position 2 gets no event, so it shows the colour of the unknown state.
        events->fireEvent(qel::events::indentation::POSITION_CALCULATION_FINISHED, (*positions)[0], grid.get());
        events->fireEvent(qel::events::indentation::POSITION_CURRENT, (*positions)[1], grid.get());

        const QImage image = render(&element);
        const QColor finished = at(image, 0.0, 0.0), current = at(image, 3.0, 0.0), unknown = at(image, 5.0, 0.0);
        QVERIFY2(finished.green() > 100 && finished.red() < 30 && finished.blue() < 30, qPrintable(describe(finished)));
        QVERIFY2(current.blue() > 100 && current.red() < 30 && current.green() < 30, qPrintable(describe(current)));
        // Unknown is told by red and blue being nearly equal; finished and current fail this, as
        // one of the two tested channels stays dark or both do.
        QVERIFY2(unknown.red() > 100 && qAbs(unknown.red() - unknown.blue()) < 10, qPrintable(describe(unknown)));
        // The direction (0, 1, 0) at radius 2, cyan; nothing between the markers.
        const QColor direction = at(image, 0.0, 2.0);
        QVERIFY2(direction.green() > 100 && direction.blue() > 100 && direction.red() < 30, qPrintable(describe(direction)));
        QCOMPARE(at(image, 1.5, 1.5), QColor(Qt::black));

        // Each kind of marker is hidden alone while the other is still looked for, so a switch
        // that hid both would fail.
        element.setGridVisible(false);
        const QImage directionsOnly = render(&element);
        QCOMPARE(at(directionsOnly, 3.0, 0.0), QColor(Qt::black));
        QVERIFY(at(directionsOnly, 0.0, 2.0).green() > 100);
        element.setGridVisible(true);
        element.setRotationVisible(false);
        const QImage positionsOnly = render(&element);
        QCOMPARE(at(positionsOnly, 0.0, 2.0), QColor(Qt::black));
        QVERIFY(at(positionsOnly, 3.0, 0.0).blue() > 100);
    }

    void stateIsLeftAsFound()
    {
        auto *positions = new Grid::VectorList{new Vector4(0, 0, 0, 1)};
        const std::unique_ptr<Grid> grid(new Grid(1, nullptr, positions, nullptr, 1, 1, 0, 0, true, QString()));
        SceneGrid element(QStringLiteral("SceneGrid"));
        element.setGrid(grid.get());
        // draw() is called directly instead of through render(), so it meets exactly the state set
        // here.
        m_Gl.frame->bind();
        // Lighting and depth test are on and blending is off, so a draw that flips one of them
        // without restoring it is caught.
        glEnable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glColor3f(0.25f, 0.5f, 0.75f);
        element.draw();
        QVERIFY(glIsEnabled(GL_LIGHTING));
        QVERIFY(glIsEnabled(GL_DEPTH_TEST));
        QVERIFY(!glIsEnabled(GL_BLEND));
        QVERIFY(!glIsEnabled(GL_TEXTURE_2D));
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        QCOMPARE(colour[1], 0.5f);
        // Starts at -1 so that a query that writes nothing can't pass for texture 0.
        GLint texture = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        QCOMPARE(texture, 0);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        m_Gl.frame->release();
    }

    void noGridDrawsNothing()
    {
        SceneGrid element(QStringLiteral("SceneGrid"));
        const QImage image = render(&element);
        QCOMPARE(at(image, 0.0, 0.0), QColor(Qt::black));
    }

private:
    // These bounds must agree with the offsets and scale in at(), or the tests would read the
    // wrong pixels.
    QImage render(qel::scene::SceneElement *element) { return m_Gl.render(element, -3.0, 7.0, -3.0, 3.0); }

    rendertest::OffscreenFrame m_Gl;
};

QTEST_MAIN(TestGridDrawing)
#include "tst_griddrawing.moc"
