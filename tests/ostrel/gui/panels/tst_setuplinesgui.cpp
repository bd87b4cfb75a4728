/*
 * Checks the list of line elements against a live scene, from the text and colour of its rows to
 * the command lines its actions issue. Fixtures put lines into the global scene and build a list
 * on it, and a collecting runner records what the list wants to run, so an action shows up as text
 * while the scene stays unchanged. One test keeps the default runner and lets the registered
 * commands do the work. Scene, settings and events are shared by the whole process, so the
 * fixtures fetch the scene anew and the tests that change the unit put it back.
 */
#include "tests/CapturedLog.h"
#include "tests/RunInThread.h"
#include "tests/ostrel/SceneTestSupport.h"
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/gui/panels/SetupLinesGUI.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"

#include <QColorDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace scenetest;
using namespace paneltest;
using qel::gui::SetupLinesGUI;
using qel::scene::GlobalScene;
using qel::scene::LinesSceneElement;
using qel::scene::Point3f;
using qel::scene::Scene;
using qel::scene::SelectedPoint;
using ScenePtr = qel::util::VyrPointer<Scene>;

namespace {

/// The global scene with a carrier element for the lines' points.
struct LineScene
{
    ScenePtr scene;
    Handle carrier{new TestElement(QStringLiteral("Carrier"))};

    LineScene()
    {
        // Released before it is fetched, so that elements or a measuring factor left by an earlier
        // test do not leak into this one.
        GlobalScene::release();
        scene = GlobalScene::get();
        scene->addElement(carrier);
    }
    ~LineScene()
    {
        scene.release();
        GlobalScene::release();
    }
    /// A line from the origin to (length, 0, 0), added to the scene.
    LinesSceneElement *addLine(const QString &name, double length)
    {
        // The returned pointer is borrowed: callers use it while the scene holds the element and
        // do not delete it.
        auto *line = new LinesSceneElement;
        line->setName(name);
        LinesSceneElement::PointList points;
        points.emplace_back(new SelectedPoint(carrier.get(), Point3f(0, 0, 0)));
        points.emplace_back(new SelectedPoint(carrier.get(), Point3f(float(length), 0, 0)));
        line->setPoints(points);
        scene->addElement(line);
        return line;
    }
};

// Collects the command lines of the list instead of running them. The null passed to updateList
// means no particular change, and tests that add lines before the panel expect their rows after
// it. The runner captures this, so a Panel must stay where it was built.
struct Panel
{
    SetupLinesGUI gui;
    QStringList lines;
    explicit Panel(const ScenePtr &scene) : gui(scene)
    {
        gui.setLineRunner([this](const QString &line) { lines << line; });
        gui.updateList(nullptr);
    }
    QStringList texts() const
    {
        QStringList out;
        for (int i = 0; i < gui.count(); ++i)
            out << gui.item(i)->text();
        return out;
    }
};

/// Runs f on the next modal dialog once it is open (the timer fires in the dialog's own
/// event loop), then stops looking.
void onNextModal(std::function<void(QWidget *)> f)
{
    // Has to be called before the code that opens the dialog, because a modal dialog blocks its
    // caller until it is closed. The timer polls every 5 ms and is stopped before f runs, so f
    // gets one dialog and not a second call. It is deleted later rather than at once because its
    // own timeout is still being handled.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        f(modal);
    });
    timer->start();
}

void setMetric(bool metric)
{
    // The value is written before the event is fired, so a listener that reads the setting finds
    // the new unit.
    qel::main::Overseer::getInstance()->getQSettings()->setValue(QStringLiteral("settings/metricsystem"), metric);
    qel::main::EventManager::getInstance()->fireEvent(qel::events::global::SETTINGS_CHANGED);
}

} // namespace

class TestSetupLinesGUI : public QObject
{
    Q_OBJECT
    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        // Points the settings at a temporary directory, so that setMetric does not write into the
        // settings of the user who runs the tests.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
    }

    void rowsShowNameLengthUnitAndColour()
    {
        LineScene s;
        LinesSceneElement *line = s.addLine(QStringLiteral("L"), 12.3456789);
        Panel panel(s.scene);
        QCOMPARE(panel.texts(), QStringList({"L (12.3457 mm)"}));
        // 35 is 32 + 2 + 1: enabled, editable and selectable. Without the editable bit, renaming
        // in place could not open an editor.
        QCOMPARE(panel.gui.item(0)->flags(), Qt::ItemFlags(35));
        QCOMPARE(panel.gui.item(0)->foreground().color(), QColor(0, 0, 204));
        line->setColor(Qt::red);
        QCOMPARE(panel.gui.item(0)->foreground().color(), QColor(Qt::red));
    }

    void rowsFollowTheScenesStructure()
    {
        LineScene s;
        Panel panel(s.scene);
        LinesSceneElement *first = s.addLine(QStringLiteral("A"), 1.0);
        s.addLine(QStringLiteral("B"), 2.0);
        QCOMPARE(panel.texts(), QStringList({"A (1 mm)", "B (2 mm)"}));

        // Other kinds get no row, and the list's signals keep working afterwards.
        s.scene->addElement(new TestElement(QStringLiteral("Mesh")));
        QCOMPARE(panel.gui.count(), 2);
        QVERIFY(!panel.gui.signalsBlocked());
        int doubleClicks = 0;
        QObject::connect(&panel.gui, &QListWidget::itemDoubleClicked, [&doubleClicks] { ++doubleClicks; });
        emit panel.gui.itemDoubleClicked(panel.gui.item(0));
        QCOMPARE(doubleClicks, 1);

        s.scene->removeElement(first);
        QCOMPARE(panel.texts(), QStringList({"B (2 mm)"}));

        testsupport::CapturedLog log;
        // This element was never added to the scene, so the hand-made removal names something
        // without a row. The list must log that and keep its one remaining row.
        LinesSceneElement unlisted;
        qel::scene::SceneChange removal;
        removal.action = qel::scene::SceneChange::ELEMENT_REMOVED;
        removal.element = &unlisted;
        panel.gui.updateList(&removal);
        QVERIFY(log.sink->contains("Element is not part of that list", 2000));
        QCOMPARE(panel.gui.count(), 1);
    }

    void doubleClickOpensTheLinesPanel()
    {
        LineScene s;
        LinesSceneElement *line = s.addLine(QStringLiteral("L"), 1.0);
        line->setWidth(2.5);
        Panel panel(s.scene);
        emit panel.gui.itemDoubleClicked(panel.gui.item(0));
        QWidget *dock = line->getCustomGUI();
        QVERIFY(qobject_cast<QDockWidget *>(dock));
        QVERIFY(!dock->isHidden());
        QCOMPARE(dock->windowTitle(), QStringLiteral("L [Lines]"));

        // The property panel: width 2.5 shows 2; moving the slider sets the width.
        auto *slider = dock->findChild<QSlider *>();
        auto *spinBox = dock->findChild<QSpinBox *>();
        QCOMPARE(slider->value(), 2);
        QCOMPARE(spinBox->value(), 2);
        slider->setValue(4);
        QCOMPARE(spinBox->value(), 4);
        QCOMPARE(line->getWidth(), 4.0);
        dock->findChild<qel::gui::QColorFrame *>()->selectColor(Qt::green);
        QCOMPARE(line->getColor(), QColor(Qt::green));
        // The test deletes the dock itself, while the line it edits still exists.
        delete dock;
    }

    // typed goes into the row's editor, lines is what the runner must receive, and warned tells
    // whether a message box is due. A name in use and an unchanged name both issue nothing, but
    // only the first warns. In the last row the comma and bracket of a,b) would otherwise end the
    // argument early, so the name is quoted.
    void renamingInPlace_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("warned");
        QTest::newRow("free name") << "M" << QStringList{"renamesceneelement(L,M)"} << false;
        QTest::newRow("name in use") << "Other" << QStringList() << true;
        QTest::newRow("unchanged") << "L" << QStringList() << false;
        QTest::newRow("separators are quoted") << "a,b)" << QStringList{"renamesceneelement(L,\"a,b)\")"} << false;
    }
    void renamingInPlace()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, lines);
        QFETCH(bool, warned);
        LineScene s;
        s.addLine(QStringLiteral("L"), 1.0);
        s.addLine(QStringLiteral("Other"), 1.0);
        Panel panel(s.scene);
        panel.gui.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel.gui));
        panel.gui.setCurrentRow(0);
        panel.gui.editItem(panel.gui.item(0));
        auto *editor = panel.gui.findChild<QLineEdit *>();
        QVERIFY(editor);
        // The editor opens on the bare name.
        QCOMPARE(editor->text(), QStringLiteral("L"));
        bool sawWarning = false;
        // Armed before Return is pressed, since the box would block the test. It is accepted
        // whatever its text, so a wrong message fails the comparison below instead of leaving the
        // box open.
        if (warned)
            onNextModal([&sawWarning](QWidget *box) {
                sawWarning = qobject_cast<QMessageBox *>(box)
                             && static_cast<QMessageBox *>(box)->text()
                                    == QStringLiteral("A element with the given name does already exists.");
                static_cast<QDialog *>(box)->accept();
            });
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits and closes the editor from the event loop.
        flushPosted();
        QCOMPARE(panel.lines, lines);
        QCOMPARE(sawWarning, warned);
        // The row shows the element's current name again (the double runs nothing).
        QCOMPARE(panel.gui.item(0)->text(), QStringLiteral("L (1 mm)"));
    }

    void changeColorRunsSetLineColor_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("lines");
        // The command takes channels from 0 to 1, so red with 255, 0, 0 becomes 1,0,0.
        QTest::newRow("pure red") << true << QStringList{"setlinecolor(L,1,0,0)"};
        QTest::newRow("cancelled") << false << QStringList();
    }
    void changeColorRunsSetLineColor()
    {
        QFETCH(bool, accept);
        QFETCH(QStringList, lines);
        LineScene s;
        s.addLine(QStringLiteral("L"), 1.0);
        Panel panel(s.scene);
        panel.gui.setCurrentRow(0);
        onNextModal([accept](QWidget *dialog) {
            auto *colors = qobject_cast<QColorDialog *>(dialog);
            if (!colors)
                return;
            // The colour is set in the cancelled case too, which shows that rejecting the dialog
            // discards a colour already chosen.
            colors->setCurrentColor(Qt::red);
            accept ? colors->accept() : colors->reject();
        });
        // The slot is called by name and directly, so it returns after the dialog has closed and
        // the lines can be compared at once.
        QMetaObject::invokeMethod(&panel.gui, "changeColor", Q_ARG(bool, false));
        QCOMPARE(panel.lines, lines);
    }

    void deleteRunsRemoveSceneElement()
    {
        LineScene s;
        s.addLine(QStringLiteral("a, b"), 1.0);
        Panel panel(s.scene);
        testsupport::CapturedLog log;
        // No row is current yet, so the first call must log and issue nothing. The second, with a
        // current row, quotes the name because its comma would split it into two arguments.
        QMetaObject::invokeMethod(&panel.gui, "deleteItem", Q_ARG(bool, false));
        QVERIFY(log.sink->contains("No current item found", 2000));
        QVERIFY(panel.lines.isEmpty());
        panel.gui.setCurrentRow(0);
        QMetaObject::invokeMethod(&panel.gui, "deleteItem", Q_ARG(bool, false));
        QCOMPARE(panel.lines, QStringList({"removesceneelement(\"a, b\")"}));
    }

    void colorAndDeleteRunTheSceneCommands()
    {
        auto *registry = qel::main::CommandRegistry::getInstance();
        if (!registry->contains(QStringLiteral("setlinecolor")) || !registry->contains(QStringLiteral("removesceneelement")))
            QSKIP("the scene commands \"setlinecolor\" and \"removesceneelement\" are not built");
        LineScene s;
        LinesSceneElement *line = s.addLine(QStringLiteral("L"), 1.0);
        // No line runner is set here, so the list's default one carries the lines out.
        SetupLinesGUI panel(s.scene);
        panel.updateList(nullptr);
        panel.setCurrentRow(0);
        onNextModal([](QWidget *dialog) {
            static_cast<QColorDialog *>(dialog)->setCurrentColor(Qt::red);
            static_cast<QDialog *>(dialog)->accept();
        });
        QMetaObject::invokeMethod(&panel, "changeColor", Q_ARG(bool, false));
        // Polled while events are processed, as the command need not be finished when the slot
        // returns.
        QTRY_COMPARE(line->getColor(), QColor(Qt::red));
        QCOMPARE(panel.item(0)->foreground().color(), QColor(Qt::red));
        QMetaObject::invokeMethod(&panel, "deleteItem", Q_ARG(bool, false));
        QTRY_COMPARE(panel.count(), 0);
        QVERIFY(!s.scene->getSceneElement(QStringLiteral("L")));
    }

    void aNewUnitRewritesEveryRow()
    {
        LineScene s;
        s.addLine(QStringLiteral("A"), 25.4);
        s.addLine(QStringLiteral("B"), 50.8);
        Panel panel(s.scene);
        // An inch is 25.4 mm, so 25.4 becomes 1 and 50.8 becomes 2. The event is fired on the
        // application thread, so the rows are right without a flush. Going back to metric also
        // restores the shared setting for the tests that follow.
        setMetric(false);
        QCOMPARE(panel.texts(), QStringList({"A (1 inch)", "B (2 inch)"}));
        setMetric(true);
        QCOMPARE(panel.texts(), QStringList({"A (25.4 mm)", "B (50.8 mm)"}));
    }

    // Uses two kinds of worker on purpose. Adding a line blocks the worker until the list has
    // followed, so runInThread must let the application thread serve events meanwhile, or both
    // would wait forever. The plain threads leave events pending, which makes the state before
    // flushPosted visible.
    void changesFromACommandThreadReachTheListOnTheApplicationThread()
    {
        LineScene s;
        Panel panel(s.scene);
        ModelChangeThreads threads(panel.gui.model());

        // A structure change waits until the list has followed it.
        testsupport::runInThread([&s] { s.addLine(QStringLiteral("A"), 3.0); });
        QCOMPARE(panel.texts(), QStringList({"A (3 mm)"}));

        // Row changes are handed over without waiting.
        runInPlainThread([&s] { s.scene->setMeasuring(2.0); });
        QCOMPARE(panel.texts(), QStringList({"A (3 mm)"}));
        flushPosted();
        QCOMPARE(panel.texts(), QStringList({"A (6 mm)"}));

        runInPlainThread([] { setMetric(false); });
        flushPosted();
        // The factor 2 turned 3 mm into 6 mm, and 6 / 25.4 is 0.23622 in six significant digits.
        QCOMPARE(panel.texts(), QStringList({"A (0.23622 inch)"}));
        setMetric(true);
        // The new row, the new factor and the new unit each change the model at least once, hence
        // three as the lower bound.
        QVERIFY(threads.changes() >= 3);
        QVERIFY(threads.allOnApplicationThread());
    }
};

// Supplies the application object that widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSetupLinesGUI)
#include "tst_setuplinesgui.moc"
