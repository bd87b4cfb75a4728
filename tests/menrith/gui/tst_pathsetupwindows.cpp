// The two path set-up windows over the global scene: what enters their lists and the
// chooser, the script lines the user's edits produce (focus, reorder by drag and drop),
// Start's refusals, the slider over a result, and events from other threads.
#include "tests/CapturedLog.h"
#include "tests/ostrel/RenderTestSupport.h"
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/gui/SetupPathGUI.h"
#include "menrith/gui/SetupTrianglePathGUI.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/commands/ReorderChilds.h"
#include "ostrel/gui/PickLines.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace qel::scene::trajectory;
using qel::gui::trajectory::PathSetupWindow;
using qel::gui::trajectory::SetupPathGUI;
using qel::gui::trajectory::SetupTrianglePathGUI;
using qel::scene::GlobalScene;
using qel::scene::SceneElement;
using qel::trajectory::TrajectoryHandler;
using Handle = SceneElement::Handle;

namespace {

TrajectoryHandler *handler()
{
    return TrajectoryHandler::getInstance();
}

/// The global scene, emptied, with the script lines the windows produce caught.
struct WindowScene
{
    qel::util::VyrPointer<qel::scene::Scene> scene;
    QStringList lines;
    /// Runs the lines it catches when set (as the framework would).
    std::function<void(const QString &)> runCaught;

    WindowScene()
    {
        GlobalScene::release();
        scene = GlobalScene::get();
        qel::gui::picklines::setRunner([this](const QString &line) {
            lines << line;
            if (runCaught)
                runCaught(line);
            return true;
        });
    }
    ~WindowScene()
    {
        qel::gui::picklines::setRunner(nullptr);
        paneltest::flushPosted();
        scene.release();
        GlobalScene::release();
    }

    SceneElement *model(const QString &name)
    {
        SceneElement *element = rendertest::cube(name, Qt::white);
        scene->addElement(element);
        return element;
    }
    SceneElement *group()
    {
        auto *element = new SceneTrajectoryGroup;
        scene->addElement(element);
        return element;
    }
    /// The path (made on first use) and a point at x appended to it.
    SceneElement *point(const QString &name, double x = 0)
    {
        Handle path = scene->getFirstSceneElementByType(ScenePath::TypeName);
        if (!path) {
            path = Handle(new ScenePath(QStringLiteral("Path")));
            scene->addElement(path);
        }
        const Handle point(new ScenePathPoint(name));
        rendertest::moveTo(point.get(), x, 0, 0);
        scene->addElement(point);
        path->addChild(point, true);
        return point.get();
    }
    /// A triangle path under the model and a triangle appended to it.
    SceneElement *triangle(SceneElement *model, const QString &name)
    {
        Handle path = scene->getFirstSceneElementByType(SceneTrianglePath::TypeName);
        if (!path) {
            path = Handle(new SceneTrianglePath(QStringLiteral("Triangles")));
            scene->addElement(path);
            model->addChild(path, true);
        }
        const Handle triangle(new SceneTriangle(name));
        scene->addElement(triangle);
        path->addChild(triangle, true);
        return triangle.get();
    }
};

QStringList rows(const PathSetupWindow &window)
{
    QStringList names;
    for (int i = 0; i < window.getList()->count(); ++i)
        names << window.getList()->item(i)->text();
    return names;
}

QStringList entries(const QComboBox *chooser)
{
    QStringList names;
    for (int i = 0; i < chooser->count(); ++i)
        names << chooser->itemText(i);
    return names;
}

/// Drags row `from` onto the upper half of row `to` as the user does: a drag of the list's
/// own rows is running (so the list is the drop's source) while the drop arrives.
void dragRow(QListWidget *list, int from, int to)
{
    list->setCurrentRow(from);
    auto *mime = list->model()->mimeData(list->selectionModel()->selectedIndexes());
    auto *drag = new QDrag(list);
    drag->setMimeData(mime);
    QTimer::singleShot(0, list, [list, to, mime] {
        const QPoint position = list->visualItemRect(list->item(to)).topLeft() + QPoint(4, 1);
        QDragEnterEvent enter(position, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QDragMoveEvent move(position, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
        QDropEvent drop(position, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);
        QDrag::cancel();
    });
    drag->exec(Qt::MoveAction);
}

/// Shown, so that rows have places to be dragged from and dropped on.
bool shown(QWidget &window)
{
    window.resize(300, 400);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

qel::trajectory::PointList pointsAlongX(int count)
{
    qel::trajectory::PointList points;
    for (int i = 0; i < count; ++i)
        points.push_back({double(i), 0, 0, 1});
    return points;
}

} // namespace

class TestPathSetupWindows : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        handler()->getTrajectoryInfo()->setPoints(nullptr);
        handler()->getTrajectoryInfo()->setSceneElement(nullptr);
        handler()->trajectoryCalculationEnded();
        handler()->enableSyncWithCollision(true);
    }

    void cleanupTestCase()
    {
        TrajectoryHandler::destroyInstance();
        qel::collision::Handler::destroyInstance();
    }

    // Start is enabled by exactly two chooser entries; groups come first; the moved element
    // follows the chooser when the chosen one goes.
    void theChooserHoldsModelsAndGroups()
    {
        WindowScene s;
        SetupPathGUI window(s.scene);
        QPushButton *start = window.getStartButton();
        QVERIFY(!start->isEnabled());
        SceneElement *a = s.model(QStringLiteral("a"));
        s.point(QStringLiteral("P1")); // not an entry
        QVERIFY(!start->isEnabled());
        s.model(QStringLiteral("b"));
        QVERIFY(start->isEnabled());
        SceneElement *c = s.model(QStringLiteral("c"));
        QVERIFY(!start->isEnabled());
        SceneElement *group = s.group();
        QCOMPARE(entries(window.getChooser()), (QStringList{group->getName(), QStringLiteral("a"), QStringLiteral("b"),
                                                            QStringLiteral("c")}));

        // Choosing makes the entry's element the moved one; renames follow.
        window.getChooser()->setCurrentIndex(3);
        QCOMPARE(handler()->getTrajectoryInfo()->getSceneElement().get(), c);
        c->setName(QStringLiteral("c2"));
        QCOMPARE(window.getChooser()->itemText(3), QStringLiteral("c2"));

        s.scene->removeElement(c);
        QCOMPARE(entries(window.getChooser()), (QStringList{group->getName(), QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(window.getChooser()->currentText(), QStringLiteral("b"));
        QCOMPARE(handler()->getTrajectoryInfo()->getSceneElement()->getName(), QStringLiteral("b"));
        s.scene->removeElement(group);
        QVERIFY(start->isEnabled());
        s.scene->removeElement(a);
        s.scene->removeElement(s.scene->getSceneElement(QStringLiteral("b")).get());
        QCOMPARE(window.getChooser()->count(), 0);
        QVERIFY(!handler()->getTrajectoryInfo()->getSceneElement());
        QVERIFY(!start->isEnabled());
    }

    // A window made after the models came lists them and keeps the moved element the result
    // has, showing its entry.
    void aLateWindowKeepsTheMovedElement()
    {
        WindowScene s;
        s.model(QStringLiteral("a"));
        SceneElement *b = s.model(QStringLiteral("b"));
        handler()->getTrajectoryInfo()->setSceneElement(b);
        SetupPathGUI window(s.scene);
        QCOMPARE(entries(window.getChooser()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(window.getChooser()->currentText(), QStringLiteral("b"));
        QCOMPARE(handler()->getTrajectoryInfo()->getSceneElement().get(), b);
        QVERIFY(window.getStartButton()->isEnabled());
    }

    // A Start that does nothing says why, in a red console line, and logs it; nothing runs
    // and the chosen model stays where it is.
    void startRefusesWithoutElementLambdaOrPath_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("lambda");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing chosen") << false << QStringLiteral("0.5") << 2 << QStringLiteral("No element to apply path selected!");
        QTest::newRow("lambda 0") << true << QStringLiteral("0") << 0 << QStringLiteral("Lambda too small!");
        QTest::newRow("negative lambda") << true << QStringLiteral("-1") << 0 << QStringLiteral("Lambda too small!");
        QTest::newRow("no number") << true << QStringLiteral("x") << 0 << QStringLiteral("Lambda too small!");
        QTest::newRow("empty") << true << QString() << 0 << QStringLiteral("Lambda too small!");
        const QString fewPoints = QStringLiteral("the collision path needs at least two points, it has %1");
        QTest::newRow("no path") << true << QStringLiteral("0.5") << 0 << fewPoints.arg(0);
        QTest::newRow("one path point") << true << QStringLiteral("0.5") << 1 << fewPoints.arg(1);
    }
    void startRefusesWithoutElementLambdaOrPath()
    {
        QFETCH(bool, chosen);
        QFETCH(QString, lambda);
        QFETCH(int, points);
        QFETCH(QString, message);
        WindowScene s;
        SetupPathGUI window(s.scene);
        SceneElement *moved = nullptr;
        if (chosen) {
            moved = s.model(QStringLiteral("a"));
            s.model(QStringLiteral("b"));
        }
        for (int i = 0; i < points; ++i)
            s.point(QStringLiteral("P%1").arg(i), 10.0 * (i + 1));
        const SceneElement::Matrix placed = moved ? moved->transformMatrix() : SceneElement::Matrix();
        window.getLambdaField()->setText(lambda);
        qel::main::OutputConsole *console = qel::main::Overseer::getInstance()->getOutputConsole();
        QStringList html;
        const QMetaObject::Connection appended = connect(
            console, &qel::main::OutputConsole::textAppended, console, [&html](const QString &text) { html << text; },
            Qt::DirectConnection);
        testsupport::CapturedLog log;
        window.startPressed();
        QObject::disconnect(appended);
        QVERIFY2(log.sink->contains(message), qPrintable(message));
        QCOMPARE(html.size(), 1);
        QVERIFY2(html.front().contains(QLatin1String("color:#aa0000")), qPrintable(html.front()));
        const QString told = qel::main::OutputConsole::toPlainText(html.front());
        QVERIFY2(told.contains(QStringLiteral("'Start' failed: ") + message), qPrintable(told));
        paneltest::flushPosted();
        QVERIFY(!handler()->isTrajectoryCalculationInProgress());
        if (moved)
            QVERIFY(moved->transformMatrix() == placed);
    }

    // Rows in path order; selecting a row focuses its point by a script line; the scene's
    // focus selects the row without a line; renames retitle.
    void rowsFollowThePathAndTheFocus()
    {
        WindowScene s;
        s.point(QStringLiteral("P1"));
        SetupPathGUI window(s.scene); // made after the first point: it starts with it
        SceneElement *p2 = s.point(QStringLiteral("P 2, odd"));
        s.point(QStringLiteral("P3"));
        QCOMPARE(rows(window), (QStringList{QStringLiteral("P1"), QStringLiteral("P 2, odd"), QStringLiteral("P3")}));

        window.getList()->setCurrentRow(1);
        QCOMPARE(s.lines, QStringList{QStringLiteral("selectsceneelements([\"P 2, odd\"])")});
        s.lines.clear();
        s.scene->setFocus(s.scene->getSceneElement(QStringLiteral("P3")).get());
        QCOMPARE(window.getList()->currentRow(), 2);
        QVERIFY(s.lines.isEmpty());

        p2->setName(QStringLiteral("P2"));
        QCOMPARE(rows(window), (QStringList{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}));
        s.scene->removeElement(p2);
        QCOMPARE(rows(window), (QStringList{QStringLiteral("P1"), QStringLiteral("P3")}));
    }

    // Dragging the third point to the top runs one "reorderchilds" line; the reorder it
    // causes is not followed (the rows stay the same items), reorders of other elements
    // are ignored and reorders of the path from elsewhere rebuild the list.
    void dragReorderRunsOneLine()
    {
        WindowScene s;
        SetupPathGUI window(s.scene);
        QVERIFY(shown(window));
        for (const char *name : {"P1", "P2", "P3"})
            s.point(QString::fromLatin1(name));
        SceneElement *group = s.group();
        s.runCaught = [](const QString &line) {
            if (!line.startsWith(QLatin1String("reorderchilds")))
                return;
            // The command's own work: the path's children in the line's order.
            QString name;
            std::vector<qel::main::ScriptArgument> arguments;
            qel::commands::scene::ReorderChilds command;
            QVERIFY(qel::main::ScriptLine::parse(line, &name, &arguments, nullptr));
            QVERIFY(command.setScriptArguments(arguments));
            command.execute();
        };
        QListWidgetItem *third = window.getList()->item(2);
        s.lines.clear();
        dragRow(window.getList(), 2, 0);

        const QStringList reorders = s.lines.filter(QStringLiteral("reorderchilds"));
        QCOMPARE(reorders, QStringList{QStringLiteral("reorderchilds(Path,[P3,P1,P2])")});
        QCOMPARE(rows(window), (QStringList{QStringLiteral("P3"), QStringLiteral("P1"), QStringLiteral("P2")}));
        QCOMPARE(window.getList()->item(0), third);
        const Handle path = s.scene->getFirstSceneElementByType(ScenePath::TypeName);
        QCOMPARE(path->getChilds().front()->getName(), QStringLiteral("P3"));

        // Another element's reorder leaves the rows; the path's reorder from elsewhere
        // rebuilds them in the path's order.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENT_CHILDS_REORDERED, nullptr,
                                                          group);
        QCOMPARE(window.getList()->item(0), third);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENT_CHILDS_REORDERED, nullptr,
                                                          path.get());
        QVERIFY(window.getList()->item(0) != third);
        QCOMPARE(rows(window), (QStringList{QStringLiteral("P3"), QStringLiteral("P1"), QStringLiteral("P2")}));
    }

    // A result of 12 steps: range 0 to 11; the slider moves the result (and the model) and
    // the box; a position announced elsewhere moves both controls, not the model.
    void theSliderWalksTheResult()
    {
        WindowScene s;
        SetupPathGUI window(s.scene);
        SceneElement *a = s.model(QStringLiteral("a"));
        s.model(QStringLiteral("b"));
        qel::trajectory::TrajectoryInfo *result = handler()->getTrajectoryInfo();
        result->setSceneElement(a);
        result->setLambda(0.05);
        const qel::trajectory::PointList points = pointsAlongX(12);
        result->setPoints(&points);

        QSlider *slider = window.getSlider();
        QVERIFY(slider->isEnabled());
        QCOMPARE(slider->maximum(), 11);
        QCOMPARE(window.getPositionBox()->maximum(), 11);
        QCOMPARE(window.getLambdaField()->text(), QStringLiteral("0.05"));
        QCOMPARE(window.getChooser()->currentText(), QStringLiteral("a"));

        slider->setValue(7);
        QCOMPARE(window.getPositionBox()->value(), 7);
        QCOMPARE(result->getPosition(), quint64(7));
        QCOMPARE((*a->getTransformMatrix())[12], 7.0);

        // Moved elsewhere without the model moving with the controls: the controls follow.
        quint64 elsewhere = 3;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POSITION_CHANGED, &elsewhere, result);
        QCOMPARE(slider->value(), 3);
        QCOMPARE(window.getPositionBox()->value(), 3);
        QCOMPARE(result->getPosition(), quint64(7));
        QCOMPARE((*a->getTransformMatrix())[12], 7.0);

        // Typed lambda is the result's, as typed.
        window.getLambdaField()->setText(QStringLiteral("0.2"));
        QCOMPARE(result->getLambda(), 0.2);

        result->setPoints(nullptr);
        QVERIFY(!slider->isEnabled());
        QCOMPARE(slider->value(), 0);
    }

    // The run state and the synchronisation box; the triangle window disables itself whole.
    void aRunningCalculationDisablesStart()
    {
        WindowScene s;
        SceneElement *a = s.model(QStringLiteral("a"));
        s.model(QStringLiteral("b"));
        SetupPathGUI simple(s.scene);
        s.triangle(a, QStringLiteral("T1"));
        SetupTrianglePathGUI advanced(s.scene);
        advanced.getList()->setCurrentRow(0);

        qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::PATH_CALCULATION_STARTED);
        QVERIFY(!simple.getStartButton()->isEnabled());
        QVERIFY(simple.isEnabled());
        QVERIFY(!advanced.isEnabled());
        QCOMPARE(advanced.getList()->currentItem(), nullptr);

        // A run that ends without a result: its tear-down unlocks the collision tools, then
        // clears the mark; the windows come back once it is cleared.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::UNLOCK_COLLISIONTOOLS);
        QVERIFY(!advanced.isEnabled());
        handler()->trajectoryCalculationEnded();
        QTRY_VERIFY(advanced.isEnabled());
        QVERIFY(simple.getStartButton()->isEnabled());

        handler()->enableSyncWithCollision(false); // "SYNC_CHANGED" refreshes
        QVERIFY(simple.getStartButton()->isEnabled());
        QVERIFY(advanced.isEnabled());
        QVERIFY(advanced.getStartButton()->isEnabled());
        QVERIFY(!simple.getSyncBox()->isChecked());
        QVERIFY(!advanced.getSyncBox()->isChecked());
        advanced.getSyncBox()->setChecked(true);
        QVERIFY(handler()->isSyncWithCollisionEnabled());
        QVERIFY(simple.getSyncBox()->isChecked());
    }

    // Triangles are the advanced window's rows, in their path's order; models change
    // nothing there, and points nothing; the drag names the triangle path.
    void theTriangleWindowListsTriangles()
    {
        WindowScene s;
        SetupTrianglePathGUI window(s.scene);
        QVERIFY(shown(window));
        SceneElement *a = s.model(QStringLiteral("a"));
        s.point(QStringLiteral("P1"));
        for (const char *name : {"T1", "T2", "T3"})
            s.triangle(a, QString::fromLatin1(name));
        QCOMPARE(rows(window), (QStringList{QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")}));
        QVERIFY(window.getStartButton()->isEnabled()); // a new window, nothing running

        s.lines.clear();
        dragRow(window.getList(), 2, 0);
        QCOMPARE(s.lines.filter(QStringLiteral("reorderchilds")),
                 QStringList{QStringLiteral("reorderchilds(Triangles,[T3,T1,T2])")});

        // Lambda goes to the advanced result; a start without a path's second triangle is
        // the controller's to refuse.
        window.getLambdaField()->setText(QStringLiteral("0.25"));
        QCOMPARE(handler()->getAdvancedTrajectoryInfo()->getLambda(), 0.25);
    }

    // Events fired on another thread reach the widgets on the application thread, in order.
    void eventsFromOtherThreadsArriveOnTheApplicationThread()
    {
        WindowScene s;
        SetupPathGUI window(s.scene);
        paneltest::ModelChangeThreads threads(window.getList()->model());
        paneltest::runInPlainThread([&s] {
            s.point(QStringLiteral("P1"));
            s.point(QStringLiteral("P2"));
            s.scene->removeElement(s.scene->getSceneElement(QStringLiteral("P1")).get());
            s.model(QStringLiteral("a"));
        });
        QCOMPARE(window.getList()->count(), 0); // nothing yet: handed over, not waited for
        QCOMPARE(window.getChooser()->count(), 0);
        QTRY_COMPARE(rows(window), QStringList{QStringLiteral("P2")});
        QTRY_COMPARE(entries(window.getChooser()), QStringList{QStringLiteral("a")});
        QVERIFY(threads.changes() > 0);
        QVERIFY(threads.allOnApplicationThread());
    }
};

QTEST_MAIN(TestPathSetupWindows)
#include "tst_pathsetupwindows.moc"
