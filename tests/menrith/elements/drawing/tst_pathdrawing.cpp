/*
 * Draws path, trajectory and triangle elements in a real view and judges them by the colours read
 * back from a frame. init() gives each test a fresh scene and view; the test adds elements,
 * changes their state and asks the view for an image. Lines are found by scanning the image's
 * centre column, so a line under test has to cross the middle, while markers and dots are judged
 * at or beside the centre pixel. The current step reaches the drawing through the global event
 * manager instead of a call on the element.
 */
#include "tests/ostrel/RenderTestSupport.h"
#include "CapturedLog.h"
#include "kernel/main/events/EventManager.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryPath.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"

#include <QtTest>
#include <memory>

// The path and the computed trajectory in a real view, read back pixel by pixel.
using namespace rendertest;
using namespace qel::scene::trajectory;

namespace {

// The bounds are strict and leave room for blending: (0, 255, 255) passes, while (40, 255, 255)
// fails on red. No colour can pass both this and isRed().
bool isCyan(const QColor &c)
{
    return c.red() < 40 && c.green() > 200 && c.blue() > 200;
}

bool isRed(const QColor &c)
{
    return c.red() > 200 && c.green() < 40 && c.blue() < 40;
}

// Rows of the centre column that show the colour test.
template <class Test>
int rowsWith(const QImage &image, Test test)
{
    // Only the number of matching rows is kept, so a line is found at whatever height it crosses
    // the column. An image 200 pixels wide is read at x = 100.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        count += test(image.pixelColor(image.width() / 2, y)) ? 1 : 0;
    return count;
}

void announce(quint64 position)
{
    // The event carries the address of the parameter, which is valid only until announce()
    // returns. A receiver has to read the value during the call.
    qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POSITION_CHANGED, &position);
}

} // namespace

class TestPathDrawing : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_Scene = new qel::scene::Scene();
        // Hidden so that nothing the root draws can add to the pixel counts. Elements added later
        // still show.
        m_Scene->getRootNode()->setVisible(false);
        m_View = std::make_unique<View>(m_Scene);
        QVERIFY(m_View->exposed());
    }

    void cleanup()
    {
        // The view was built on the scene, so it goes first and never outlives the scene it draws.
        m_View.reset();
        m_Scene = nullptr;
    }

    void pathLineThroughItsPoints()
    {
        auto *path = new ScenePath(QStringLiteral("ScenePath"));
        m_Scene->addElement(path);
        auto *first = addPoint(path, -50, 0, 0);
        QCOMPARE(rowsWith(m_View->frame(), isCyan), 0); // one point: no line
        auto *second = addPoint(path, 50, 0, 0);
        // The markers would cover the line; only the line is looked at.
        first->setVisible(false);
        second->setVisible(false);
        QVERIFY(rowsWith(m_View->frame(), isCyan) > 0);
    }

    void foreignChildIsSkippedAndLogged()
    {
        auto *path = new ScenePath(QStringLiteral("ScenePath"));
        m_Scene->addElement(path);
        addPoint(path, -50, 0, 0)->setVisible(false);
        auto *foreign = new SceneTrajectoryPath(QStringLiteral("foreign"));
        path->addChild(foreign, true);
        m_Scene->addElement(foreign);
        addPoint(path, 50, 0, 0)->setVisible(false);
        // The capture starts after the children were added, so the message has to come from
        // drawing the frame.
        testsupport::CapturedLog log;
        // The points at x = -50 and 50 are still joined across the skipped child, so the line
        // crosses the centre column.
        QVERIFY(rowsWith(m_View->frame(), isCyan) > 0);
        bool logged = false;
        for (const qel::log::LogRecord &r : log.sink->records())
            logged |= r.message == QLatin1String("SceneElement of type 'SceneTrajectoryPath' should not be part of the path!");
        QVERIFY(logged);
    }

    void pointMarkerTurnsReddishWhenFocused()
    {
        auto *point = new ScenePathPoint(QStringLiteral("ScenePathPoint"));
        // The pyramid rises 5 units above its apex: its middle at the view's centre.
        point->setTransformMatrix(SceneElement::Matrix::translation(0, -2.5, 0));
        m_Scene->addElement(point);
        QImage image = m_View->frame();
        const QColor plain = centre(image);
        QVERIFY2(plain.red() < 40 && plain.green() > 100, qPrintable(describe(plain)));
        point->setFocused(true);
        const QColor focused = centre(m_View->frame());
        QVERIFY2(focused.red() > focused.green(), qPrintable(describe(focused)));
    }

    void resultDotsAndCurrentStep()
    {
        auto *result = new SceneTrajectoryPath(QStringLiteral("SceneTrajectoryPath"));
        m_Scene->addElement(result);
        using V = qel::math::Vector<double, 4>;
        // More points than flags: the point without a flag is a normal step.
        result->setPath({V(0, 0, 0, 1), V(0, 0, 0, 1)}, {true});
        announce(5); // past the end: no larger dot
        QImage image = m_View->frame();
        const QColor dot = centre(image);
        QVERIFY2(dot.red() > 200 && dot.green() < 20, qPrintable(describe(dot)));
        // Two pixels beside the centre tells the dot sizes apart: an ordinary dot does not reach
        // it, the larger dot of the current step does.
        const QPoint aside(image.width() / 2 + 2, image.height() / 2);
        QVERIFY(image.pixelColor(aside).red() < 200);
        // Step 1 is a normal step: larger and orange.
        announce(1);
        image = m_View->frame();
        // Green separates orange from the plain red dot: between 60 and 110 here, below 20 there.
        const QColor current = image.pixelColor(aside);
        QVERIFY2(current.red() > 200 && current.green() > 60 && current.green() < 110, qPrintable(describe(current)));
    }

    void triangleShowsWhetherItKeepsTheLimits()
    {
        using V = qel::math::Vector<double, 4>;
        auto *path = new SceneTrianglePath(QStringLiteral("SceneTrianglePath"));
        path->setRadiusVisible(false);
        m_Scene->addElement(path);
        // The joint axis runs through the view's centre along x.
        auto *reference = new SceneTriangle(QStringLiteral("SceneTriangle"));
        reference->setPoints(V(-50, 0, 0, 1), V(50, 0, 0, 1), V(0, 50, 0, 1));
        auto *moved = new SceneTriangle(QStringLiteral("SceneTriangle"));
        moved->setPoints(V(-50, 0, 5, 1), V(50, 0, 5, 1), V(0, 50, 5, 1));
        // Order counts: the first child serves as the reference the second is measured against.
        for (SceneTriangle *t : {reference, moved}) {
            path->addChild(t, true);
            m_Scene->addElement(t);
        }
        // With the reference hidden, the line colour that is counted belongs to the moved
        // triangle.
        reference->setVisible(false);
        QVERIFY(rowsWith(m_View->frame(), isCyan) > 0);
        QCOMPARE(rowsWith(m_View->frame(), isRed), 0);
        path->setRadiusOne(1.0); // point 1 moved 5: beyond the limit
        QVERIFY(!moved->isValid());
        QVERIFY(rowsWith(m_View->frame(), isRed) > 0);
        QCOMPARE(rowsWith(m_View->frame(), isCyan), 0);
    }

private:
    // The order of calls sets the order of the points on the path. The returned pointer is for
    // changing the point only, not for deleting it.
    ScenePathPoint *addPoint(ScenePath *path, double x, double y, double z)
    {
        auto *point = new ScenePathPoint(QStringLiteral("ScenePathPoint"));
        point->setTransformMatrix(SceneElement::Matrix::translation(x, y, z));
        m_Scene->addElement(point);
        path->addChild(point, true);
        return point;
    }

    qel::util::VyrPointer<qel::scene::Scene> m_Scene;
    std::unique_ptr<View> m_View;
};

QTEST_MAIN(TestPathDrawing)
#include "tst_pathdrawing.moc"
