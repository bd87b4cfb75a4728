/*
 * Draws small scenes through a real view and judges the result by the pixels read back, usually
 * the one at the centre of the frame. Each test gets a new scene and view from init(), and
 * cleanup() takes them down again, the view first. Settings live in a temporary file shared by the
 * whole run; tests write a value and then fire SETTINGS_CHANGED so that a drawer that already
 * exists takes it up. The eye looks along the z axis from the positive side, so a larger z is
 * nearer.
 */
#include "tests/ostrel/RenderTestSupport.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "ostrel/elements/ClippingPlane.h"
#include "ostrel/render/SceneDrawer.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace rendertest;
using qel::scene::Scene;
using qel::scene::SceneDrawer;

namespace {

// Stores both values before firing the single event, so a drawer that reacts to it reads mode and
// disparity as a pair.
void setStereo(int mode, int disparity)
{
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    settings->setValue(QStringLiteral("settings/stereomode"), mode);
    settings->setValue(QStringLiteral("settings/stereodisparity"), disparity);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
}

} // namespace

/// Known scenes drawn by a view into its framebuffer and read back pixel by pixel.
class TestSceneDrawing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    qel::util::VyrPointer<Scene> m_Scene;
    std::unique_ptr<View> m_View;
    QColor m_Background;

    QImage frame() { return m_View->frame(); }

private slots:
    void initTestCase()
    {
        // Comes before init() writes its first setting, so nothing lands in the user's own
        // settings.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
    }

    void init()
    {
        // Undoes the stereo mode of the test before, ahead of building the view, so the new drawer
        // starts in mono.
        setStereo(0, 0);
        m_Scene = new Scene();
        // The root's axes and grid would cross the pixels the tests read.
        m_Scene->getRootNode()->setVisible(false);
        m_View = std::make_unique<View>(m_Scene);
        // A failure here skips the test function, so no test reads pixels from a window that was
        // never exposed.
        QVERIFY(m_View->exposed());
        m_Background = m_View->panel.getDrawer()->getBackgroundColor();
    }

    void cleanup()
    {
        // The view draws this scene, so it goes before the scene reference is dropped.
        m_View.reset();
        m_Scene = nullptr;
    }

    void emptySceneShowsTheBackground()
    {
        const QColor c = centre(frame());
        QVERIFY2(qAbs(c.red() - m_Background.red()) <= 1 && qAbs(c.blue() - m_Background.blue()) <= 1,
                 qPrintable(describe(c)));
    }

    void nearerMeshHidesTheFartherOne_data()
    {
        QTest::addColumn<bool>("redFirst");
        QTest::newRow("red added first") << true;
        QTest::newRow("blue added first") << false;
    }
    void nearerMeshHidesTheFartherOne()
    {
        QFETCH(bool, redFirst);
        SceneVCGModel *red = cube("Red", Qt::red);
        SceneVCGModel *blue = cube("Blue", Qt::blue);
        m_Scene->addElement(redFirst ? red : blue);
        m_Scene->addElement(redFirst ? blue : red);
        moveTo(red, 0, 0, 40);
        moveTo(blue, 0, 0, -40);
        QColor c = centre(frame());
        QVERIFY2(isReddish(c), qPrintable(describe(c)));
        // Swapping only the depths rules out a result that depends on the order in the tree: blue
        // is now 80 units nearer than red.
        moveTo(red, 0, 0, -40);
        moveTo(blue, 0, 0, 40);
        c = centre(frame());
        QVERIFY2(isBluish(c), qPrintable(describe(c)));
    }

    void transparentElementBlendsOverOpaqueOne()
    {
        SceneVCGModel *red = cube("Glass", Qt::red);
        SceneVCGModel *blue = cube("Wall", Qt::blue);
        // The transparent element comes first in the tree: it must still be drawn after
        // the opaque one, or the wall would hide behind nothing.
        m_Scene->addElement(red);
        m_Scene->addElement(blue);
        red->setOpacity(0.5);
        moveTo(red, 0, 0, 40);
        moveTo(blue, 0, 0, -40);
        const QImage image = frame();
        const QColor c = centre(image);
        QVERIFY2(c.red() > 60 && c.blue() > 40 && c.green() < 40, qPrintable(describe(c)));
    }

    void transparentElementsSharingADepthAreEachDrawnOnce()
    {
        using scenetest::TestElement;
        // None of the three is moved, so their depths are equal. Sorting by depth must keep all of
        // them: a map with one entry per depth would lose two.
        auto *a = new TestElement("A");
        auto *b = new TestElement("B");
        auto *c = new TestElement("C");
        for (TestElement *e : {a, b, c}) {
            m_Scene->addElement(e);
            e->setOpacity(0.5);
        }
        frame();
        QCOMPARE(a->drawCalls, 1);
        QCOMPARE(b->drawCalls, 1);
        QCOMPARE(c->drawCalls, 1);
    }

    void selectedFacesFollowEverySelectionChange()
    {
        SceneVCGModel *white = cube("White", Qt::white);
        m_Scene->addElement(white);
        // A selected face is red, so a high green value tells white from the selection colour.
        auto isWhite = [](const QColor &c) { return c.green() > 120 && c.red() > 120; };
        QVERIFY(isWhite(centre(frame())));
        // The two triangles of the face towards the eye.
        white->addFaceSelection(std::vector<unsigned int>{2, 3});
        QColor c = centre(frame());
        QVERIFY2(isReddish(c), qPrintable(describe(c)));
        frame();
        QVERIFY2(isReddish(centre(frame())), "the compiled selection is replayed");
        white->clearFaceSelection();
        c = centre(frame());
        QVERIFY2(isWhite(c), qPrintable(describe(c)));
        white->addFaceSelection(std::vector<unsigned int>{3});
        // Only the upper right triangle is selected now.
        const QImage image = frame();
        // The centre lies on the diagonal shared by both triangles, so the probes step off it to
        // either side; y grows downwards, so -4 is up.
        const QPoint mid(image.width() / 2, image.height() / 2);
        QVERIFY2(isReddish(image.pixelColor(mid + QPoint(8, -4))), "upper right is selected");
        QVERIFY2(isWhite(image.pixelColor(mid + QPoint(-8, 4))), "lower left is not");
    }

    void hiddenElementIsNotDrawn()
    {
        SceneVCGModel *red = cube("Red", Qt::red);
        m_Scene->addElement(red);
        QVERIFY(isReddish(centre(frame())));
        red->setVisible(false);
        const QColor c = centre(frame());
        QVERIFY2(qAbs(c.red() - m_Background.red()) <= 1, qPrintable(describe(c)));
    }

    void clipPlaneShowsTheCapOfAClosedMesh()
    {
        auto *plane = new qel::scene::ClippingPlane();
        m_Scene->addElement(plane);
        QVERIFY(plane->getPlaneNumber() >= 0);
        // Hides the plane's own drawing; it must go on clipping all the same.
        plane->setVisible(false);
        // Turned half round x: the plane keeps the far half, so the eye looks into the cut.
        SceneElement::Matrix turn = SceneElement::Matrix::identity();
        // Diagonal (1, -1, -1) is a half turn round x: a direction (0, 0, 1) becomes (0, 0, -1).
        turn(1, 1) = -1.0;
        turn(2, 2) = -1.0;
        plane->setTransformMatrix(turn);
        SceneVCGModel *red = cube("Cut", Qt::red);
        red->setClippingColor(Qt::green);
        m_Scene->addElement(red);
        plane->addChild(red);
        plane->enableColoring(true);
        const QColor c = centre(frame());
        QVERIFY2(c.green() > 120 && c.red() < 60 && c.blue() < 60, qPrintable(describe(c)));
        // Without capping the cut shows the red inside of the far half.
        plane->enableColoring(false);
        const QColor open = centre(frame());
        QVERIFY2(open.green() < 60, qPrintable(describe(open)));
    }

    void anaglyphMasksTheChannelsOfEachEye_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("greenLit");
        QTest::newRow("red/cyan") << 1 << true;
        // With the second eye limited to blue, no pass writes green, so that channel must stay at
        // the background value.
        QTest::newRow("red/blue") << 2 << false;
    }
    void anaglyphMasksTheChannelsOfEachEye()
    {
        QFETCH(int, mode);
        QFETCH(bool, greenLit);
        SceneVCGModel *white = cube("White", Qt::white);
        m_Scene->addElement(white);
        // The disparity has to be above zero, or the mode would fall back to mono as
        // stereoSettingsFallBackToMono shows.
        setStereo(mode, 2);
        QCOMPARE(m_View->panel.getDrawer()->getStereoMode(), mode);
        const QColor c = centre(frame());
        QVERIFY2(c.red() > m_Background.red() + 40, qPrintable(describe(c)));
        QVERIFY2(c.blue() > m_Background.blue() + 40, qPrintable(describe(c)));
        if (greenLit)
            QVERIFY2(c.green() > m_Background.green() + 40, qPrintable(describe(c)));
        else
            QVERIFY2(qAbs(c.green() - m_Background.green()) <= 1, qPrintable(describe(c)));
    }

    void stereoSettingsFallBackToMono_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("disparity");
        QTest::addColumn<int>("expected");
        QTest::newRow("no disparity") << 1 << 0 << 0;
        // init() left mode 0 in force, so the kept mode is mono.
        QTest::newRow("negative disparity keeps the mode") << 2 << -3 << 0;
        // Modes 1 and 2 are accepted; 3 and -1 lie just outside.
        QTest::newRow("mode out of range") << 3 << 4 << 0;
        QTest::newRow("negative mode") << -1 << 4 << 0;
        QTest::newRow("red/cyan") << 1 << 4 << 1;
    }
    void stereoSettingsFallBackToMono()
    {
        QFETCH(int, mode);
        QFETCH(int, disparity);
        QFETCH(int, expected);
        setStereo(mode, disparity);
        QCOMPARE(m_View->panel.getDrawer()->getStereoMode(), expected);
    }

    void invalidBackgroundNameKeepsTheColour()
    {
        QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
        settings->setValue(QStringLiteral("settings/scenedefaultbackgroundcolor"), QStringLiteral("#102030"));
        qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
        QCOMPARE(m_View->panel.getDrawer()->getBackgroundColor(), QColor("#102030"));
        // Not a colour name Qt knows, so the last valid colour, (16, 32, 48), has to stay in
        // force.
        settings->setValue(QStringLiteral("settings/scenedefaultbackgroundcolor"), QStringLiteral("no colour"));
        qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
        QCOMPARE(m_View->panel.getDrawer()->getBackgroundColor(), QColor("#102030"));
        const QColor c = centre(frame());
        QCOMPARE(c, QColor("#102030"));
        // The settings file is shared by all tests; the entry must go, or later views would start
        // with this colour.
        settings->remove(QStringLiteral("settings/scenedefaultbackgroundcolor"));
        qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
    }

    void paintingNeverWaitsForTheDataLock()
    {
        SceneVCGModel *red = cube("Red", Qt::red);
        m_Scene->addElement(red);
        QVERIFY(isReddish(centre(frame())));

        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
        std::atomic<bool> painted{false};
        // Plays a command thread holding the scene's lock. It captures locals by reference, so the
        // test waits for it before they go out of scope.
        QThread *holder = QThread::create([&] {
            m_Scene->lock();
            held = true;
            // Long enough for any paint; a paint that waited for the lock would end
            // only after the release below and be caught by the flag.
            for (int i = 0; i < 600 && !painted; ++i)
                QThread::msleep(50);
            // Set before unlocking: a paint that had to wait for the lock can go on only after
            // this and would find the flag set.
            released = true;
            m_Scene->unlock();
        });
        holder->start();
        QTRY_VERIFY(held);
        const QColor c = centre(frame());
        painted = true;
        QVERIFY2(!released, "the paint waited for the command thread's lock");
        // With the lock held elsewhere, the frame shows the plain background instead of the cube.
        QVERIFY2(qAbs(c.red() - m_Background.red()) <= 1, qPrintable(describe(c)));
        // Longer than the holder's limit of 600 * 50 ms = 30 s, so the thread can end even if it
        // saw no paint.
        QVERIFY(holder->wait(60000));
        delete holder;
        QVERIFY(isReddish(centre(frame())));
    }

    void currentTransformIsOnlySetWhileDrawing()
    {
        // Outside a frame the pointer must be null, so it cannot outlive the transform it pointed
        // to.
        QVERIFY(SceneDrawer::currentTransformPointer() == nullptr);
        frame();
        QVERIFY(SceneDrawer::currentTransformPointer() == nullptr);
    }
};

QTEST_MAIN(TestSceneDrawing)
#include "tst_scenedrawing.moc"
