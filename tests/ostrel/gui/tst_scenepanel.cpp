/*
 * Sends mouse, wheel and key events to a view and checks what comes of them: script lines for
 * picks and finished moves, or a changed camera matrix and scale. initTestCase() installs a runner
 * that collects the lines in m_Lines instead of executing them, and init() empties that list and
 * builds a new scene with one red cube. Mouse positions are offsets from the middle of the panel,
 * with y growing downwards. Matrices are stored column by column, so data()[12] and [13] are the x
 * and y translation.
 */
#include "tests/ostrel/RenderTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/gui/PickLines.h"
#include "ostrel/render/SceneDrawer.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <memory>

using namespace rendertest;
using qel::gui::ScenePanel;
using qel::main::ScriptLine;
using qel::scene::Scene;
using Matrix = ScenePanel::Matrix;

/// The view's camera, picking and interactive moves, driven like a user would.
class TestScenePanel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    qel::util::VyrPointer<Scene> m_Scene;
    std::unique_ptr<View> m_View;
    // Raw pointer into the scene: init() replaces it for each test, and it must not be used once
    // m_Scene is cleared.
    SceneVCGModel *m_Cube = nullptr;
    QStringList m_Lines;

    ScenePanel &panel() { return m_View->panel; }
    QPoint centre() const { return QPoint(m_View->panel.width() / 2, m_View->panel.height() / 2); }

    // Picks depend on the scene's current mode, so a test switches to its command and type before
    // it clicks.
    void selectionMode(const QString &command, Scene::SELECTIONCOMMANDTYPE type)
    {
        m_Scene->switchSelectionMode(m_Scene->registerSelectionMode(command, type));
    }

    // The delta is in Qt's angle units, where one notch of a common wheel is 120; the pixel delta
    // stays empty.
    void wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF at(centre());
        QWheelEvent event(at, panel().mapToGlobal(centre()), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&panel(), &event);
    }

    // The panel takes up a stored speed when SETTINGS_CHANGED is fired; the value stays in the
    // settings file after the test.
    void setSpeed(const char *key, int value)
    {
        qel::main::Overseer::getInstance()->getQSettings()->setValue(QString("settings/") + key, value);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
    }

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        qel::gui::picklines::setRunner([this](const QString &line) {
            m_Lines << line;
            return true;
        });
    }
    // The runner captured this test object and must not be left installed after it.
    void cleanupTestCase() { qel::gui::picklines::setRunner(nullptr); }

    void init()
    {
        m_Lines.clear();
        m_Scene = new Scene();
        m_Scene->getRootNode()->setVisible(false);
        m_Cube = cube("Cube", Qt::red);
        m_Scene->addElement(m_Cube);
        m_View = std::make_unique<View>(m_Scene);
        QVERIFY(m_View->exposed());
        m_View->frame();
    }
    void cleanup()
    {
        m_View.reset();
        m_Scene = nullptr;
    }

    void clickOnTheModelProducesTheLineOfTheSelectionMode_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected");
        // The click lands right of and above the centre: on the second front triangle.
        QTest::newRow("element") << "selectsceneelements" << 1 << "selectsceneelements([Cube])";
        QTest::newRow("face") << "selectface" << 2 << "selectface(Cube,3)";
    }
    void clickOnTheModelProducesTheLineOfTheSelectionMode()
    {
        QFETCH(QString, command);
        QFETCH(int, type);
        QFETCH(QString, expected);
        selectionMode(command, Scene::SELECTIONCOMMANDTYPE(type));
        QTest::mouseClick(&panel(), Qt::LeftButton, Qt::NoModifier, centre() + QPoint(10, -5));
        QCOMPARE(m_Lines, QStringList{expected});
    }

    void pointPickNamesTheHitPointOnTheFrontFace_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("nearest vertex") << int(Scene::SELECTION_NEAREST_VERTEX);
        QTest::newRow("point") << int(Scene::SELECTION_POINT);
    }
    // The click hits the front face off its centre. The hit itself keeps x and y inside the face,
    // while the nearest vertex is its upper right corner (half, half, half).
    void pointPickNamesTheHitPointOnTheFrontFace()
    {
        QFETCH(int, type);
        selectionMode("selectpoint", Scene::SELECTIONCOMMANDTYPE(type));
        QTest::mouseClick(&panel(), Qt::LeftButton, Qt::NoModifier, centre() + QPoint(10, -5));
        QCOMPARE(m_Lines.size(), 1);
        QString name;
        QStringList args;
        QVERIFY(ScriptLine::parse(m_Lines[0], &name, &args));
        QCOMPARE(name, QStringLiteral("selectpoint"));
        QCOMPARE(args.size(), 3);
        QCOMPARE(args[0], QStringLiteral("Cube"));
        QCOMPARE(args[2], QStringLiteral("3"));
        const QStringList xyz = args[1].mid(1, args[1].size() - 2).split(',');
        QCOMPARE(xyz.size(), 3);
        // The front face lies at half the scaled edge in front of the origin.
        const double half = m_Cube->getBoundingBox(true).getSize()[2] / 2.0;
        // The line carries six significant digits, so the depth is compared to within a thousandth
        // and not exactly.
        QVERIFY2(qAbs(xyz[2].toDouble() - half) < 1e-3 * half, qPrintable(m_Lines[0]));
        QVERIFY(xyz[0].toDouble() > 0.0 && xyz[1].toDouble() > 0.0);
        const bool atCorner = qAbs(xyz[0].toDouble() - half) < 1e-3 * half && qAbs(xyz[1].toDouble() - half) < 1e-3 * half;
        // Type 3 snaps to the hit face's nearest corner, type 4 keeps the hit.
        QVERIFY2(atCorner == (type == 3), qPrintable(m_Lines[0]));
    }

    void clicksThatCannotPickRunNothing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("type");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<QPoint>("at");
        // Three pixels between press and release already make this a drag and not a click.
        QTest::newRow("moved between press and release") << "selectface" << 2 << QPoint(3, 0) << QPoint(10, -5);
        QTest::newRow("empty command") << "" << 2 << QPoint() << QPoint(10, -5);
        QTest::newRow("no selection type") << "selectface" << 0 << QPoint() << QPoint(10, -5);
        QTest::newRow("background") << "selectsceneelements" << 1 << QPoint() << QPoint(-75, -55);
    }
    void clicksThatCannotPickRunNothing()
    {
        QFETCH(QString, command);
        QFETCH(int, type);
        QFETCH(QPoint, release);
        QFETCH(QPoint, at);
        selectionMode(command, Scene::SELECTIONCOMMANDTYPE(type));
        QTest::mousePress(&panel(), Qt::LeftButton, Qt::NoModifier, centre() + at);
        QTest::mouseRelease(&panel(), Qt::LeftButton, Qt::NoModifier, centre() + at + release);
        QVERIFY2(m_Lines.isEmpty(), qPrintable(m_Lines.join(';')));
    }

    void facePickIgnoresElementsThatAreNoMeshes()
    {
        // With its only mesh hidden the scene has nothing that could be named with a face number.
        m_Cube->setVisible(false);
        selectionMode("selectface", Scene::SELECTION_FACE);
        QTest::mouseClick(&panel(), Qt::LeftButton, Qt::NoModifier, centre() + QPoint(10, -5));
        QVERIFY(m_Lines.isEmpty());
    }

    void wheelZoomsByTheConfiguredSpeed_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("delta");
        QTest::newRow("default speed, one notch") << 100 << 120;
        QTest::newRow("half speed, one notch back") << 50 << -120;
        QTest::newRow("double speed, three notches") << 200 << 360;
    }
    void wheelZoomsByTheConfiguredSpeed()
    {
        QFETCH(int, speed);
        QFETCH(int, delta);
        setSpeed("wheelspeed", speed);
        QCOMPARE(panel().getWheelSpeed(), double(speed));
        Matrix before = panel().getTransformMatrix();
        // A translation other than zero is needed to see that zooming scales it too: 4 becomes
        // 4.288 at a scale of 1.072.
        before.data()[12] = 4.0;
        panel().setTransformMatrix(before);
        wheel(delta);
        // Speed 100 and delta 120 give 0.0006 * 120 + 1 = 1.072; speed 50 and -120 give 0.964;
        // speed 200 and 360 give 1.432.
        const double expected = speed * 0.0006 / 100.0 * delta + 1.0;
        QVERIFY(qFuzzyCompare(panel().getScale(), expected));
        QVERIFY(qFuzzyCompare(panel().getTransformMatrix().data()[12], 4.0 * expected));
        // init() does not reset the speed, so it is put back for the tests that follow.
        setSpeed("wheelspeed", 100);
    }

    void zoomNeverGoesBelowItsFloor()
    {
        Matrix m = Matrix::identity();
        m.data()[12] = 2.0;
        panel().setTransformMatrix(m);
        // 0.0006 * -120000000 + 1 = -71999, a negative factor that would mirror the view; the
        // scale stops at 1e-10 instead.
        wheel(-120000000);
        QCOMPARE(panel().getScale(), 1e-10);
        QVERIFY(qFuzzyCompare(panel().getTransformMatrix().data()[12], 2.0 * 1e-10));
    }

    void rightDragTurnsTheCameraMiddleDragPans()
    {
        QTest::mousePress(&panel(), Qt::RightButton, Qt::NoModifier, centre());
        QMouseEvent move(QEvent::MouseMove, centre() + QPoint(20, 0), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(&panel(), &move);
        QVERIFY2(!panel().getTransformMatrix().isIdentity(), "the camera turned");
        QCOMPARE(panel().getTransformMatrix().data()[12], 0.0);
        QTest::mouseRelease(&panel(), Qt::RightButton, Qt::NoModifier, centre() + QPoint(20, 0));

        // The turn would mix into the pan, so the camera starts again from identity.
        panel().resetTransform();
        QTest::mousePress(&panel(), Qt::MiddleButton, Qt::NoModifier, centre());
        QMouseEvent pan(QEvent::MouseMove, centre() + QPoint(10, 4), Qt::MiddleButton, Qt::MiddleButton,
                        Qt::NoModifier);
        QApplication::sendEvent(&panel(), &pan);
        // Three units per pixel: 10 to the right give 30, and 4 down give -12 because y points up
        // in the scene.
        QCOMPARE(panel().getTransformMatrix().data()[12], 30.0);
        QCOMPARE(panel().getTransformMatrix().data()[13], -12.0);
    }

    void moveWithAnotherShiftStateIsIgnored()
    {
        QTest::mousePress(&panel(), Qt::MiddleButton, Qt::NoModifier, centre());
        QMouseEvent move(QEvent::MouseMove, centre() + QPoint(10, 0), Qt::MiddleButton, Qt::MiddleButton,
                         Qt::ShiftModifier);
        // Starts out accepted, so the check below passes only if the panel refuses the event.
        move.setAccepted(true);
        QApplication::sendEvent(&panel(), &move);
        QVERIFY(!move.isAccepted());
        QVERIFY(panel().getTransformMatrix().isIdentity());
    }

    void shiftDragMovesTheFocusedElementAndEndsInOneTransformLine()
    {
        m_Scene->setFocus(m_Cube);
        QCOMPARE(panel().getFocusedElement(), static_cast<qel::scene::SceneElement *>(m_Cube));
        // Copied by value, as the element's own matrix changes during the drag.
        const Matrix start = *m_Cube->getTransformMatrix();
        QTest::mousePress(&panel(), Qt::MiddleButton, Qt::ShiftModifier, centre());
        // Positions are measured from the press point, not from the step before: three moves end
        // 15 pixels to the right, and at three units each that is 45.
        for (int step = 1; step <= 3; ++step) {
            QMouseEvent move(QEvent::MouseMove, centre() + QPoint(5 * step, 0), Qt::MiddleButton, Qt::MiddleButton,
                             Qt::ShiftModifier);
            QApplication::sendEvent(&panel(), &move);
        }
        QTest::mouseRelease(&panel(), Qt::MiddleButton, Qt::ShiftModifier, centre() + QPoint(15, 0));
        const Matrix moved = *m_Cube->getTransformMatrix();
        QCOMPARE(moved.data()[12] - start.data()[12], 45.0);
        QVERIFY2(m_Lines.isEmpty(), "nothing is recorded before the move ends");
        // Letting go of Shift, not of the mouse button, ends the move and produces the line.
        QTest::keyRelease(&panel(), Qt::Key_Shift, Qt::ShiftModifier);
        QCOMPARE(m_Lines.size(), 1);
        QCOMPARE(m_Lines[0], qel::gui::picklines::transformLine(*m_Cube));
        QVERIFY(m_Lines[0].startsWith("transform(Cube,[1,0,0,0,"));
        // Entries 12 to 15, the last column: x moved by 45, the rest as in the identity matrix.
        QVERIFY(m_Lines[0].contains(",45,0,0,1])"));
    }

    void transformLockedSceneRefusesInteractiveMoves()
    {
        m_Scene->setFocus(m_Cube);
        m_Scene->transformLock();
        QTest::mousePress(&panel(), Qt::MiddleButton, Qt::ShiftModifier, centre());
        QMouseEvent move(QEvent::MouseMove, centre() + QPoint(10, 0), Qt::MiddleButton, Qt::MiddleButton,
                         Qt::ShiftModifier);
        QApplication::sendEvent(&panel(), &move);
        // The event is taken but changes nothing: the lock stops the move, and with no move there
        // is no line when Shift goes up.
        QVERIFY(move.isAccepted());
        QVERIFY(m_Cube->getTransformMatrix()->isIdentity());
        QTest::keyRelease(&panel(), Qt::Key_Shift, Qt::ShiftModifier);
        QVERIFY(m_Lines.isEmpty());
        m_Scene->transformUnlock();
    }

    void cameraRoundTripsThroughXml()
    {
        Matrix m = Matrix::identity();
        // Values such as 1/3 have no short decimal form, so cut-off digits would show after
        // loading; all entries differ, so swapped rows and columns would too.
        for (int i = 0; i < 16; ++i)
            m.data()[i] = 0.1 * i + 1.0 / 3.0;
        panel().setTransformMatrix(m);
        panel().setScale(2.718281828459045);
        QString xml;
        {
            QXmlStreamWriter writer(&xml);
            writer.writeStartElement("window");
            panel().saveTo(&writer);
            writer.writeEndElement();
        }
        // Clears the camera so that matching values can only come from the XML.
        panel().resetTransform();
        QXmlStreamReader reader(xml);
        reader.readNextStartElement();
        panel().loadFrom(&reader);
        // Sixteen significant digits: equal to the last digit or two.
        for (int i = 0; i < 16; ++i)
            QVERIFY(qAbs(panel().getTransformMatrix().data()[i] - m.data()[i]) <= 1e-15 * qAbs(m.data()[i]));
        QVERIFY(qAbs(panel().getScale() - 2.718281828459045) < 1e-15);
        // loadFrom() has to stop at the end tag of the element it was called on, so a caller can
        // read on from there.
        QVERIFY(reader.isEndElement() && reader.name() == QLatin1String("window"));
    }

    void cameraXmlIgnoresEntriesOutsideTheMatrix()
    {
        // Indices run from 0 to 3. Column by column, col 4 row 0 would be element 16 and col 0 row
        // -1 element -1, both outside the sixteen entries.
        const QString xml = "<window><transform>"
                            "<entry col=\"3\" row=\"0\">7</entry>"
                            "<entry col=\"4\" row=\"0\">9</entry>"
                            "<entry col=\"0\" row=\"-1\">9</entry>"
                            "</transform><scale>3</scale><other>x</other></window><after/>";
        QXmlStreamReader reader(xml);
        reader.readNextStartElement();
        panel().loadFrom(&reader);
        // Starting from identity, only the valid entry counts: row 0, col 3, the x translation.
        Matrix expected = Matrix::identity();
        expected(0, 3) = 7.0;
        QCOMPARE(panel().getTransformMatrix(), expected);
        QCOMPARE(panel().getScale(), 3.0);
        QVERIFY(reader.isEndElement() && reader.name() == QLatin1String("window"));
    }

    void translationSetsTheScaleFromDepth_data()
    {
        QTest::addColumn<double>("z");
        QTest::addColumn<double>("scale");
        QTest::newRow("at the object centre") << -200.0 << 1.0;
        QTest::newRow("at the eye") << 0.0 << 2.0;
    }
    void translationSetsTheScaleFromDepth()
    {
        QFETCH(double, z);
        QFETCH(double, scale);
        // The depth picks the scale, and x and y are then stored multiplied by it: at z = 0 the
        // scale is 2, so 3 and -4 become 6 and -8.
        panel().setTranslation(3.0, -4.0, z);
        QCOMPARE(panel().getScale(), scale);
        QCOMPARE(panel().getTransformMatrix().data()[12], 3.0 * scale);
        QCOMPARE(panel().getTransformMatrix().data()[13], -4.0 * scale);
    }
};

QTEST_MAIN(TestScenePanel)
#include "tst_scenepanel.moc"
