/*
 * Checks the panel that moves the focused scene element, using its named controls and the command
 * lines they produce. Focus, finished moves and transform locks reach the panel as events through
 * the event manager, and the tests fire these themselves. An element must be focused before a
 * button click has any effect, as the buttons are disabled without one. Most tests collect the
 * lines, while the last one runs the real command on an element in the global scene. Two tests
 * fire events from other threads to check that the widgets change on the application thread.
 */
#include "tests/RunInThread.h"
#include "tests/ostrel/SceneTestSupport.h"
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/gui/panels/SimpleControlGUI.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace scenetest;
using namespace paneltest;
using qel::gui::SimpleControlGUI;
namespace sceneevents = qel::events::scene;

namespace {

// The data travels as a void pointer, so the event id alone tells a receiver what it points to.
// Events without an element pass null.
void fire(qel::events::EventId id, void *data, const void *sender = nullptr)
{
    qel::main::EventManager::getInstance()->fireEvent(id, data, sender);
}

struct Panel
{
    SimpleControlGUI gui;
    QStringList lines;
    Panel()
    {
        gui.setLineRunner([this](const QString &line) { lines << line; });
    }
    template <class T>
    T *control(const char *name) const
    {
        // Looks a control up by object name, so renaming one in the panel breaks the tests. A
        // missing control ends the run with its name instead of a null access later.
        T *found = gui.findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QPushButton *button(const char *name) const { return control<QPushButton>(name); }
    QString info() const { return control<QPlainTextEdit>("txtInfo")->toPlainText(); }
    void focus(SceneElement *element) { fire(sceneevents::SCENE_ELEMENT_FOCUSED, element); }
    // The order is fixed: six steps, then rotate, then the two absolute moves. Expected lists rely
    // on it, with the rotate button at index 6.
    QList<bool> moveButtonsEnabled() const
    {
        QList<bool> out;
        for (const char *name : {"btnTranslateXm", "btnTranslateXp", "btnTranslateYm", "btnTranslateYp",
                                 "btnTranslateZm", "btnTranslateZp", "btnRotate", "btnAbsTranslate", "btnAbsRotate"})
            out << button(name)->isEnabled();
        return out;
    }
};

const QList<bool> noneEnabled{false, false, false, false, false, false, false, false, false};

} // namespace

class TestSimpleControlGUI : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test. The unit is set because the mesh statistics are compared with their
    // mm text.
    void init()
    {
        qel::scene::GlobalScene::release();
        qel::util::MeasureSystem::getInstance()->setMetric(true);
    }

    void startsWithoutAnElement()
    {
        Panel panel;
        QCOMPARE(panel.gui.objectName(), QStringLiteral("SimpleControlGUI"));
        QCOMPARE(panel.moveButtonsEnabled(), noneEnabled);
        QVERIFY(panel.info().isEmpty());
        // The steps are locked together from the start, which is why the Y step cannot be edited.
        QVERIFY(panel.button("btnLockTranslate1")->isChecked());
        QVERIFY(!panel.control<QDoubleSpinBox>("sbTranslateY")->isEnabled());
    }

    void followsTheFocusToTransformableElements()
    {
        Panel panel;
        Handle jaw(new TestElement(QStringLiteral("Jaw")));
        jaw->setTransformMatrix(translation(12.5, 0.0, 0.0));
        panel.focus(jaw.get());
        QCOMPARE(panel.gui.getSceneElement(), jaw.get());
        // Rotate stays disabled even with an element, because no rotation axis has been ticked
        // yet.
        QCOMPARE(panel.moveButtonsEnabled(),
                 QList<bool>({true, true, true, true, true, true, false, true, true}));
        QCOMPARE(panel.info(), QStringLiteral("Name\nJaw\n"
                                              "\nPosition\n(12.5, 0, 0)\n"
                                              "\nSize of bounding Box\n(0, 0, 0)\n"
                                              "\nComplete-Matrix\n"
                                              "[   1.000,   0.000,   0.000,  12.500]\n"
                                              "[   0.000,   1.000,   0.000,   0.000]\n"
                                              "[   0.000,   0.000,   1.000,   0.000]\n"
                                              "[   0.000,   0.000,   0.000,   1.000]\n"));

        // A finished move refreshes the text.
        jaw->setTransformMatrix(translation(1.0, 2.0, 3.0));
        fire(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED, jaw.get(), jaw.get());
        QVERIFY(panel.info().contains(QStringLiteral("\nPosition\n(1, 2, 3)\n")));

        auto *fixed = new TestElement(QStringLiteral("Fixed"));
        Handle keep(fixed);
        fixed->setTransformable(false);
        // An element that cannot be transformed must also push out the previous one, or the
        // buttons would go on moving the jaw.
        panel.focus(fixed);
        QVERIFY(!panel.gui.getSceneElement());
        QCOMPARE(panel.moveButtonsEnabled(), noneEnabled);
        QVERIFY(panel.info().isEmpty());
    }

    void meshElementsShowTheirStatistics()
    {
        Panel panel;
        // Two triangles share vertex 0. Their edges are 1, 1, 1.41421 and 2, 2, 2.82843; the sum
        // 10.24264 divided by 6 gives the average 1.70711.
        Handle model(meshElement(meshtest::build({0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 2, 0}, {0, 1, 2, 0, 3, 4}),
                                 QStringLiteral("Jaw")));
        panel.focus(model.get());
        QVERIFY(panel.info().endsWith(QStringLiteral("\n# Verticies: 5\n# Faces: 2\n"
                                                     "Avg. edge length: 1.70711 mm\nMemory used: ~0 MiB\n")));
    }

    // The step is 1 until it is changed, and its sign comes from the button. The last argument is
    // 0 for these relative moves. A name with a comma is quoted so that it stays one argument.
    void buttonsProduceTheMoveLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("line");
        QTest::newRow("z minus") << "Jaw" << "btnTranslateZm" << "translate(Jaw,0,0,-1,0)";
        QTest::newRow("x plus") << "Jaw" << "btnTranslateXp" << "translate(Jaw,1,0,0,0)";
        QTest::newRow("quoted name") << "a,b" << "btnTranslateYp" << "translate(\"a,b\",0,1,0,0)";
    }
    void buttonsProduceTheMoveLines()
    {
        QFETCH(QString, name);
        QFETCH(QString, button);
        QFETCH(QString, line);
        Panel panel;
        Handle jaw(new TestElement(name));
        panel.focus(jaw.get());
        // A click on a disabled button does nothing, so the element has to be focused first.
        panel.button(qPrintable(button))->click();
        QCOMPARE(panel.lines, QStringList({line}));
    }

    void lockedStepsFollowTheXStep()
    {
        Panel panel;
        Handle jaw(new TestElement(QStringLiteral("Jaw")));
        panel.focus(jaw.get());
        // While locked, setting X to 2.5 carries Y and Z along, and the Y button then moves by
        // 2.5.
        panel.control<QDoubleSpinBox>("sbTranslateX")->setValue(2.5);
        QCOMPARE(panel.control<QDoubleSpinBox>("sbTranslateY")->value(), 2.5);
        QCOMPARE(panel.control<QDoubleSpinBox>("sbTranslateZ")->value(), 2.5);
        panel.button("btnTranslateYp")->click();
        QCOMPARE(panel.lines, QStringList({"translate(Jaw,0,2.5,0,0)"}));

        panel.button("btnLockTranslate1")->click();
        QVERIFY(panel.control<QDoubleSpinBox>("sbTranslateY")->isEnabled());
        // Once unlocked, Y keeps the 2.5 it had when X goes to 4.
        panel.control<QDoubleSpinBox>("sbTranslateX")->setValue(4.0);
        QCOMPARE(panel.control<QDoubleSpinBox>("sbTranslateY")->value(), 2.5);
    }

    void rotationAndAbsoluteMoves()
    {
        Panel panel;
        Handle jaw(new TestElement(QStringLiteral("Jaw")));
        panel.focus(jaw.get());
        QVERIFY(!panel.button("btnRotate")->isEnabled());
        panel.control<QCheckBox>("chkRotateZ")->setChecked(true);
        QVERIFY(panel.button("btnRotate")->isEnabled());
        panel.control<QDoubleSpinBox>("sbRotateAngle")->setValue(45.0);
        panel.button("btnRotate")->click();

        // A decimal comma is no valid number here, so the move is blocked until the text is
        // corrected.
        panel.control<QLineEdit>("txtPosX")->setText(QStringLiteral("1,5"));
        QVERIFY(!panel.button("btnAbsTranslate")->isEnabled());
        panel.control<QLineEdit>("txtPosX")->setText(QStringLiteral("1.5"));
        panel.control<QLineEdit>("txtPosY")->setText(QStringLiteral("-2"));
        QVERIFY(panel.button("btnAbsTranslate")->isEnabled());
        panel.button("btnAbsTranslate")->click();

        panel.control<QLineEdit>("txtRotX")->setText(QStringLiteral("0"));
        panel.control<QLineEdit>("txtRotY")->setText(QStringLiteral("1"));
        panel.control<QDoubleSpinBox>("sbAbsAngle")->setValue(90.0);
        panel.button("btnAbsRotate")->click();
        // The lines arrive in click order. Ticking Z gives the axis 0,0,1, and the coordinate
        // fields left untouched count as 0. The last argument is 0 for the relative rotation and 1
        // for both absolute moves.
        QCOMPARE(panel.lines, QStringList({"rotate(Jaw,0,0,1,45,1,0)", "translate(Jaw,1.5,-2,0,1)",
                                           "rotate(Jaw,0,1,0,90,1,1)"}));
    }

    void transformLocksDisableTheMoveGroups()
    {
        Panel panel;
        fire(sceneevents::SCENE_TRANSFORM_LOCKED, nullptr);
        for (const char *group : {"grpTranslate", "grpRotate", "grpAbsolute"})
            QVERIFY(!panel.control<QGroupBox>(group)->isEnabled());
        QVERIFY(panel.control<QGroupBox>("grpInfo")->isEnabled());
        // Unlocking from another thread is handed over, so the groups stay disabled until the
        // posted events are run.
        runInPlainThread([] { fire(sceneevents::SCENE_TRANSFORM_UNLOCKED, nullptr); });
        QVERIFY(!panel.control<QGroupBox>("grpTranslate")->isEnabled());
        flushPosted();
        for (const char *group : {"grpTranslate", "grpRotate", "grpAbsolute"})
            QVERIFY(panel.control<QGroupBox>(group)->isEnabled());
        // The groups are enabled again, so what still disables this button is its own state: no
        // element has the focus.
        QVERIFY(!panel.button("btnTranslateXp")->isEnabled());
    }

    void focusFromACommandThreadChangesTheWidgetsOnTheApplicationThread()
    {
        Panel panel;
        QMutex mutex;
        QList<QThread *> threads;
        auto *info = panel.control<QPlainTextEdit>("txtInfo");
        // The direct connection makes the lambda run in whichever thread changes the text. A
        // queued one would run it in the widget's own thread and hide a wrong caller. The mutex
        // guards the list for that same case.
        QObject::connect(info, &QPlainTextEdit::textChanged, info, [&] {
            QMutexLocker lock(&mutex);
            threads << QThread::currentThread();
        }, Qt::DirectConnection);
        Handle jaw(new TestElement(QStringLiteral("Jaw")));
        SceneElement *element = jaw.get();
        // The focus change waits until the panel holds the element.
        testsupport::runInThread([&panel, element] {
            // Checked inside the worker right after firing, which proves that the focus call
            // itself waited for the panel.
            panel.focus(element);
            QCOMPARE(panel.gui.getSceneElement(), element);
        });
        QVERIFY(panel.button("btnTranslateXp")->isEnabled());
        QVERIFY(panel.info().startsWith(QStringLiteral("Name\nJaw\n")));
        QVERIFY(!threads.isEmpty());
        for (QThread *thread : threads)
            QCOMPARE(thread, QCoreApplication::instance()->thread());
    }

    void movesRunTheSceneCommand()
    {
        if (!qel::main::CommandRegistry::getInstance()->contains(QStringLiteral("translate")))
            QSKIP("the scene command \"translate\" is not built");
        auto scene = qel::scene::GlobalScene::get();
        auto *jaw = new TestElement(QStringLiteral("Jaw"));
        Handle keep(jaw);
        // The command line carries just the name, so the element must be in the global scene to be
        // found.
        scene->addElement(keep);
        SimpleControlGUI panel;
        fire(sceneevents::SCENE_ELEMENT_FOCUSED, jaw);
        panel.findChild<QPushButton *>(QStringLiteral("btnTranslateXp"))->click();
        // Entry 12 is the x offset when the matrix is stored column by column. It starts at 0, and
        // the test polls for a movement of some size rather than for the full step.
        QTRY_VERIFY(std::abs((*jaw->getTransformMatrix())[12]) > 0.0);
        scene->removeElement(keep);
    }
};

QTEST_MAIN(TestSimpleControlGUI)
#include "tst_simplecontrolgui.moc"
