/*
 * Drives a scene panel with synthetic mouse input and follows the result through the program's
 * singletons: command processor, undo history, script runner and global scene. Each test gets a
 * new cube and a new view, while the singletons persist, so init() and cleanup() bring them back
 * to a known state. Two logs show what ran: the lines handed to the record function and the names
 * of the commands that started. Commands may still be running when an input call returns, so the
 * tests wait for the processor to be idle before judging the outcome.
 */
#include "tests/RunInThread.h"
#include "tests/ostrel/RenderTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/gui/PickLines.h"
#include "ostrel/scene/GlobalScene.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace rendertest;
using qel::gui::ScenePanel;
using qel::main::CommandProcessor;
using qel::main::ScriptLine;
using qel::scene::Scene;
using Matrix = ScenePanel::Matrix;

/// What the scene panel's user actions do in the whole program: the commands they end in
/// run through the real command processor, on the global scene, with the undo history.
class TestScenePanelCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    std::unique_ptr<View> m_View;
    SceneVCGModel *m_Cube = nullptr;
    // Guards m_Recorded alone, because the record function runs in whatever thread calls it.
    // m_Started needs no lock: its connection has this object as context, so Qt delivers it in the
    // test's thread.
    QMutex m_Mutex;
    QStringList m_Recorded;
    QStringList m_Started;

    qel::util::VyrPointer<Scene> scene() { return qel::scene::GlobalScene::get(); }
    ScenePanel &panel() { return m_View->panel; }
    QPoint centre() const { return QPoint(m_View->panel.width() / 2, m_View->panel.height() / 2); }
    static qel::main::UndoRedoManager *undo() { return qel::main::UndoRedoManager::getInstance(); }

    // Returns a copy taken under the lock, so a caller can inspect the lines while the recorder
    // may still append.
    QStringList recorded()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Recorded;
    }

    // Moves five pixels to the right per step and releases where the last move ended: steps = 3
    // visits offsets 5, 10 and 15. The moves are built by hand so that they carry the pressed
    // button and the Shift modifier.
    void shiftDrag(int steps)
    {
        QTest::mousePress(&panel(), Qt::MiddleButton, Qt::ShiftModifier, centre());
        for (int step = 1; step <= steps; ++step) {
            QMouseEvent move(QEvent::MouseMove, centre() + QPoint(5 * step, 0), Qt::MiddleButton, Qt::MiddleButton,
                             Qt::ShiftModifier);
            QApplication::sendEvent(&panel(), &move);
        }
        QTest::mouseRelease(&panel(), Qt::MiddleButton, Qt::ShiftModifier, centre() + QPoint(5 * steps, 0));
        QTest::keyRelease(&panel(), Qt::Key_Shift, Qt::ShiftModifier);
    }

private slots:
    void initTestCase()
    {
        // The settings go to a temporary directory, and this is set before the processor is first
        // fetched here.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        CommandProcessor *processor = CommandProcessor::getInstance();
        processor->setRecordFunction([this](const QString &line) {
            QMutexLocker lock(&m_Mutex);
            m_Recorded << line;
        });
        connect(processor, &CommandProcessor::commandStarted, this,
                [this](qel::main::Command *, const QString &name) { m_Started << name; });
    }
    // The recorder captures this object, and the processor is a singleton, so the function is
    // taken out before the test object goes.
    void cleanupTestCase() { CommandProcessor::getInstance()->setRecordFunction(nullptr); }

    void init()
    {
        {
            QMutexLocker lock(&m_Mutex);
            m_Recorded.clear();
        }
        m_Started.clear();
        undo()->clear();
        // The global scene outlives each test, so cleanup() has to make the root node visible
        // again.
        scene()->getRootNode()->setVisible(false);
        m_Cube = cube("Cube", Qt::red);
        scene()->addElement(m_Cube);
        m_View = std::make_unique<View>(scene());
        QVERIFY(m_View->exposed());
        m_View->frame();
    }
    void cleanup()
    {
        // The runner may refer to a local of the test that just ended, so it goes first. The view
        // then goes before the scene is emptied, and the scene is emptied only once no command is
        // running on it.
        qel::gui::picklines::setRunner(nullptr);
        m_View.reset();
        QVERIFY(CommandProcessor::getInstance()->waitForIdle(30000));
        scene()->cleanScene();
        scene()->getRootNode()->setVisible(true);
        undo()->clear();
    }

    void shiftDragEndsInOneTransformCommandWhoseUndoRestoresTheMatrix()
    {
        scene()->setFocus(m_Cube);
        const Matrix start = *m_Cube->getTransformMatrix();
        shiftDrag(3);
        const Matrix moved = *m_Cube->getTransformMatrix();
        // Element 12 is the x translation, the same value that stands fourth from the end in the
        // recorded line below.
        QCOMPARE(moved.data()[12] - start.data()[12], 45.0);

        QVERIFY(CommandProcessor::getInstance()->waitForIdle(30000));
        // Being idle is not enough here: a start signal from another thread is queued, and only a
        // running event loop delivers it. The polling compare runs that loop.
        QTRY_COMPARE(m_Started, QStringList{"transform"});
        const QStringList lines = recorded();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("transform(Cube,[1,0,0,0,") && lines[0].endsWith(",45,0,0,1])"),
                 qPrintable(lines[0]));
        // The command carried the move; it did not set the matrix again.
        QCOMPARE(*m_Cube->getTransformMatrix(), moved);

        // One undo step takes the whole drag back, and redo brings it again.
        QVERIFY(undo()->undo());
        QCOMPARE(*m_Cube->getTransformMatrix(), start);
        // A second undo finds nothing, which proves that the three mouse moves left one step in
        // the history and not three.
        QVERIFY(!undo()->undo());
        QVERIFY(undo()->redo());
        QCOMPARE(*m_Cube->getTransformMatrix(), moved);

        // The recorded line, replayed as a macro replays it, puts the cube where the drag ended.
        QVERIFY(undo()->undo());
        // The undo above put the cube back at its start, so only the replayed line can bring it to
        // the end position. The call blocks until the line is done and is therefore made from
        // another thread.
        bool replayed = false;
        testsupport::runInThread(
            [&] { replayed = qel::main::Overseer::getInstance()->runScriptLineAndWait(lines[0]); });
        QVERIFY(replayed);
        // The numbers have been through text, so the matrices are compared with a tolerance
        // instead of exactly.
        QVERIFY(fuzzyEqualMatrix(*m_Cube->getTransformMatrix(), moved));
    }

    void aDragWithoutAFocusedElementRunsNothing()
    {
        scene()->setFocus(nullptr);
        const Matrix camera = panel().getTransformMatrix();
        shiftDrag(2);
        QVERIFY(CommandProcessor::getInstance()->waitForIdle(30000));
        // An absence cannot be polled for, so a queued start signal gets a short while to arrive
        // before the lists are checked.
        QTest::qWait(50);
        QVERIFY(m_Started.isEmpty());
        QVERIFY(recorded().isEmpty());
        QVERIFY(!undo()->undo());
        QVERIFY(m_Cube->getTransformMatrix()->isIdentity());
        // The drag moved the camera instead.
        QVERIFY(!(panel().getTransformMatrix() == camera));
    }

    void pointModesOfTheSelectionCommand_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("snapped");
        QTest::newRow("3: point where the ray met the face") << 3 << false;
        QTest::newRow("4: nearest vertex") << 4 << true;
    }
    void pointModesOfTheSelectionCommand()
    {
        QFETCH(int, mode);
        QFETCH(bool, snapped);
        bool set = false;
        testsupport::runInThread([&] {
            set = qel::main::Overseer::getInstance()->runScriptLineAndWait(QString("setselectionmode(%1)").arg(mode));
        });
        QVERIFY(set);
        QStringList picks;
        // Only records the pick and answers true, so no selection command runs and the line can be
        // examined as it was handed over.
        qel::gui::picklines::setRunner([&picks](const QString &line) {
            picks << line;
            return true;
        });
        // Off centre, to the right and up, since screen y grows downwards. The ray still meets the
        // inside of the front face, but the corner at +x, +y is now clearly the nearest; from the
        // exact centre all four would be equally far.
        QTest::mouseClick(&panel(), Qt::LeftButton, Qt::NoModifier, centre() + QPoint(10, -5));
        QCOMPARE(picks.size(), 1);
        QString name;
        QStringList args;
        QVERIFY(ScriptLine::parse(picks[0], &name, &args));
        QCOMPARE(name, QString("selectpoint"));
        // Strips the brackets, so "[1,2,3]" gives three parts. A missing argument gives an empty
        // text and fails the size check before xyz is indexed.
        const QStringList xyz = args.value(1).mid(1, args.value(1).size() - 2).split(',');
        QCOMPARE(xyz.size(), 3);
        // The cube is centred on the origin, so its faces lie at plus and minus half its size.
        // With a size of 2, a corner counts as hit within 0.001 of 1.
        const double half = m_Cube->getBoundingBox(true).getSize()[2] / 2.0;
        const bool atCorner =
            qAbs(xyz[0].toDouble() - half) < 1e-3 * half && qAbs(xyz[1].toDouble() - half) < 1e-3 * half;
        QVERIFY2(atCorner == snapped, qPrintable(picks[0]));
        // Both modes must give a point on the front face; only x and y tell them apart.
        QVERIFY(qAbs(xyz[2].toDouble() - half) < 1e-3 * half);
    }

private:
    static bool fuzzyEqualMatrix(const Matrix &a, const Matrix &b)
    {
        // The tolerance is relative for entries above 1 and absolute below: 45 may differ by
        // 4.5e-11, 0 by 1e-12.
        for (int i = 0; i < 16; ++i)
            if (qAbs(a.data()[i] - b.data()[i]) > 1e-12 * qMax(1.0, qAbs(b.data()[i])))
                return false;
        return true;
    }
};

QTEST_MAIN(TestScenePanelCommands)
#include "tst_scenepanelcommands.moc"
