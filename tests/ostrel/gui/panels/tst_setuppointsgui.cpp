/*
 * Checks the list of picked points: which points get a row, how rows follow the scene, and how
 * selecting, hiding and deleting rows act back on the points. The central difficulty is that a row
 * number is not a scene index, because points picked before the panel opened have no row. Deletion
 * is therefore tested by the identity of the points that remain, with a runner that carries each
 * issued line out on the scene. Further tests cover the registered command, events from another
 * thread, a point whose element is gone, and the context menu.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/SceneTestSupport.h"
#include "tests/ostrel/gui/panels/PanelTestSupport.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "ostrel/gui/panels/SetupPointsGUI.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

#include <memory>
#include <vector>

using namespace scenetest;
using namespace paneltest;
using qel::gui::SetupPointsGUI;
using qel::scene::GlobalScene;
using qel::scene::Scene;
using qel::scene::SelectedPoint;
using ScenePtr = qel::util::VyrPointer<Scene>;
using PointHandle = Scene::PointHandle;
using Vector3 = qel::math::Vector<double, 3>;

namespace {

/// The global scene with one transformable element "Jaw" to pick points on.
struct PointScene
{
    ScenePtr scene;
    Handle jaw{new TestElement(QStringLiteral("Jaw"))};

    PointScene()
    {
        GlobalScene::release();
        scene = GlobalScene::get();
        scene->addElement(jaw);
    }
    ~PointScene()
    {
        // Cleared first, so that no picked point still refers to the jaw when the fixture lets go
        // of its elements.
        scene->clearSelectedPoints();
        scene.release();
        GlobalScene::release();
    }
    /// Picks a point at (x, 0, 0) and returns it.
    SelectedPoint *pick(double x)
    {
        // Relies on new points being appended: the last one is then the point just picked, and its
        // index equals the number of points before it. The pointer is borrowed from the scene.
        scene->addSelectedPoint(Vector3(x, 0.0, 0.0), jaw.get());
        return scene->getSelectedPoints().back().get();
    }
    // Returns addresses in scene order, so that tests compare which points are left and not merely
    // where they lie.
    std::vector<const SelectedPoint *> points() const
    {
        std::vector<const SelectedPoint *> out;
        for (const PointHandle &p : scene->getSelectedPoints())
            out.push_back(p.get());
        return out;
    }
};

/// A panel whose lines are collected; with apply, each line is also carried out on the
/// scene the way the command does it (remove the point at that index).
struct Panel
{
    SetupPointsGUI gui;
    QStringList lines;
    Panel(const ScenePtr &scene, bool apply) : gui(scene)
    {
        // Applying a line at once matters for deletes of several rows, because each removal shifts
        // the indices behind it and a wrong order would then hit the wrong point. A failed check
        // in here leaves the runner, not the test function, but still marks the test as failed.
        gui.setLineRunner([this, scene, apply](const QString &line) {
            lines << line;
            if (!apply)
                return;
            QString name;
            QStringList arguments;
            QVERIFY(qel::main::ScriptLine::parse(line, &name, &arguments));
            QCOMPARE(name, QStringLiteral("removeselectedpoint"));
            scene->removeSelectedPoint(arguments.value(0).toUInt());
        });
    }
    QStringList texts() const
    {
        QStringList out;
        for (int i = 0; i < gui.count(); ++i)
            out << gui.item(i)->text();
        return out;
    }
    void select(const QList<int> &rows)
    {
        // Starts from an empty selection, so the rows given are the whole selection afterwards.
        gui.clearSelection();
        for (int row : rows)
            gui.item(row)->setSelected(true);
    }
    void deleteSelected() { QMetaObject::invokeMethod(&gui, "deleteItem", Q_ARG(bool, false)); }
    void hideSelected(bool hidden) { QMetaObject::invokeMethod(&gui, "hideItem", Q_ARG(bool, hidden)); }
};

} // namespace

class TestSetupPointsGUI : public QObject
{
    Q_OBJECT
private slots:
    void listsPointsPickedWhileItIsOpen()
    {
        PointScene s;
        s.pick(1.0);
        Panel panel(s.scene, false);
        // The point picked before the panel was built gets no row.
        QCOMPARE(panel.gui.count(), 0);
        s.pick(2.5);
        s.pick(-3.0);
        QCOMPARE(panel.texts(), QStringList({"Jaw: (2.5, 0, 0)", "Jaw: (-3, 0, 0)"}));
        QCOMPARE(panel.gui.item(0)->type(), int(QListWidgetItem::UserType));

        // Replacing the points with the same ones makes the list take in the whole set, including
        // the early point it had not shown.
        s.scene->replaceSelectedPoints(s.scene->getSelectedPoints());
        QCOMPARE(panel.texts(), QStringList({"Jaw: (1, 0, 0)", "Jaw: (2.5, 0, 0)", "Jaw: (-3, 0, 0)"}));
    }

    void rowsFollowRenamesAndTheMeasuringFactor()
    {
        PointScene s;
        Panel panel(s.scene, false);
        s.pick(1.5);
        s.jaw->setName(QStringLiteral("Upper"));
        QCOMPARE(panel.texts(), QStringList({"Upper: (1.5, 0, 0)"}));
        s.scene->setMeasuring(2.0);
        QCOMPARE(panel.texts(), QStringList({"Upper: (3, 0, 0)"}));
    }

    void deselectingUpdatesTheRows()
    {
        PointScene s;
        SelectedPoint *unlisted = s.pick(0.0);
        Panel panel(s.scene, false);
        s.pick(1.0);
        SelectedPoint *second = s.pick(2.0);
        s.scene->removeSelectedPoint(PointHandle(second));
        QCOMPARE(panel.texts(), QStringList({"Jaw: (1, 0, 0)"}));

        testsupport::CapturedLog log;
        // This point was picked before the panel opened, so the list has no row to remove; it logs
        // that and leaves the others alone.
        s.scene->removeSelectedPoint(PointHandle(unlisted));
        QVERIFY(log.sink->contains("Point not part of map!", 1000));
        QCOMPARE(panel.texts(), QStringList({"Jaw: (1, 0, 0)"}));

        s.scene->clearSelectedPoints();
        QCOMPARE(panel.gui.count(), 0);
    }

    // The lines must name scene indices, highest first. With rows 1 and 3 of four points, removing
    // 3 leaves index 1 valid, whereas removing 1 first would move the point at 3 to index 2. kept
    // holds the picking numbers of the points that must survive.
    void deleteRemovesExactlyTheSelectedPoints_data()
    {
        QTest::addColumn<int>("pickedBefore");
        QTest::addColumn<int>("pickedAfter");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("kept");
        // Points are numbered in picking order; rows list only points picked while the
        // panel is open.
        QTest::newRow("rows match the scene") << 0 << 4 << QList<int>{1, 3}
                                              << QStringList{"removeselectedpoint(3)", "removeselectedpoint(1)"}
                                              << QList<int>{0, 2};
        // Two points came before the panel, so row 0 is scene index 2. Using the row number as
        // index would delete the first point instead.
        QTest::newRow("panel opened after two points") << 2 << 2 << QList<int>{0}
                                                       << QStringList{"removeselectedpoint(2)"} << QList<int>{0, 1, 3};
        QTest::newRow("both rows of a late panel") << 2 << 2 << QList<int>{1, 0}
                                                   << QStringList{"removeselectedpoint(3)", "removeselectedpoint(2)"}
                                                   << QList<int>{0, 1};
    }
    void deleteRemovesExactlyTheSelectedPoints()
    {
        QFETCH(int, pickedBefore);
        QFETCH(int, pickedAfter);
        QFETCH(QList<int>, rows);
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, kept);

        PointScene s;
        std::vector<const SelectedPoint *> picked;
        for (int i = 0; i < pickedBefore; ++i)
            picked.push_back(s.pick(i));
        Panel panel(s.scene, true);
        for (int i = pickedBefore; i < pickedBefore + pickedAfter; ++i)
            picked.push_back(s.pick(i));

        panel.select(rows);
        panel.deleteSelected();
        QCOMPARE(panel.lines, lines);
        std::vector<const SelectedPoint *> expected;
        for (int k : kept)
            expected.push_back(picked[size_t(k)]);
        // Compares addresses and order, so removing a different point of the same number would be
        // noticed.
        QVERIFY(s.points() == expected);
        QCOMPARE(panel.gui.count(), pickedAfter - rows.size());
    }

    void deleteRunsTheSceneCommand()
    {
        if (!qel::main::CommandRegistry::getInstance()->contains(QStringLiteral("removeselectedpoint")))
            QSKIP("the scene command \"removeselectedpoint\" is not built");
        PointScene s;
        const SelectedPoint *first = s.pick(0.0);
        s.pick(1.0);
        SetupPointsGUI panel(s.scene);
        // Picked after the panel opened, it is the sole row while its scene index is 2. After the
        // command it is compared by address and not accessed, since it may no longer exist.
        const SelectedPoint *third = s.pick(2.0);
        panel.item(0)->setSelected(true);
        QMetaObject::invokeMethod(&panel, "deleteItem", Q_ARG(bool, false));
        QTRY_COMPARE(s.scene->getSelectedPoints().size(), size_t(2));
        QVERIFY(s.points().front() == first);
        QVERIFY(s.points().back() != third);
        QCOMPARE(panel.count(), 0);
    }

    void selectingRowsSelectsExactlyTheirPoints()
    {
        PointScene s;
        Panel panel(s.scene, false);
        SelectedPoint *p[3] = {s.pick(0.0), s.pick(1.0), s.pick(2.0)};
        // Selected on the point itself and not through the list; choosing other rows must still
        // deselect it.
        p[0]->setSelected(true);
        panel.select({1, 2});
        QVERIFY(!p[0]->isSelected());
        QVERIFY(p[1]->isSelected());
        QVERIFY(p[2]->isSelected());
    }

    void hiddenTogglesEverySelectedPoint()
    {
        PointScene s;
        Panel panel(s.scene, false);
        SelectedPoint *p[3] = {s.pick(0.0), s.pick(1.0), s.pick(2.0)};
        // Serves as the picture of a visible point. It comes from row 0 and is compared with row
        // 2, so visible points have to share one icon. Images are compared because QIcon has no
        // equality operator.
        const QImage sphere = panel.gui.item(0)->icon().pixmap(16, 16).toImage();
        panel.select({0, 1, 2});
        panel.hideSelected(true);
        for (SelectedPoint *point : p)
            QVERIFY(point->isHidden());
        QVERIFY(panel.gui.item(2)->icon().pixmap(16, 16).toImage() != sphere);
        panel.hideSelected(false);
        for (SelectedPoint *point : p)
            QVERIFY(!point->isHidden());
        QCOMPARE(panel.gui.item(2)->icon().pixmap(16, 16).toImage(), sphere);
    }

    void pointEventsFromACommandThreadReachTheListOnTheApplicationThread()
    {
        PointScene s;
        Panel panel(s.scene, false);
        ModelChangeThreads threads(panel.gui.model());
        // Index 0 is the point at 4, so after the removal and the rename a single row at 5 with
        // the new name must be left.
        runInPlainThread([&s] {
            s.pick(4.0);
            s.pick(5.0);
            s.scene->removeSelectedPoint(0u);
            s.jaw->setName(QStringLiteral("Moved"));
        });
        // Nothing reached the widgets before the application thread ran the hand-over.
        QCOMPARE(panel.gui.count(), 0);
        QCOMPARE(threads.changes(), 0);
        flushPosted();
        QCOMPARE(panel.texts(), QStringList({"Moved: (5, 0, 0)"}));
        QVERIFY(threads.changes() > 0);
        QVERIFY(threads.allOnApplicationThread());
    }

    void aRowOutlivesItsPointsElement()
    {
        PointScene s;
        Panel panel(s.scene, false);
        auto *carrier = new TestElement(QStringLiteral("Carrier"));
        Handle keep(carrier);
        s.scene->addElement(keep);
        s.scene->addSelectedPoint(Vector3(7.0, 0.0, 0.0), carrier);
        // Leaving the scene and releasing the handle give up both holds taken here, so carrier
        // must not be used from this point on. The row has to show the text from what it kept.
        s.scene->removeElement(keep);
        keep.release();
        QCOMPARE(panel.texts(), QStringList({"Carrier: (7, 0, 0)"}));
        // Frozen: the row no longer follows the measuring factor.
        s.scene->setMeasuring(3.0);
        // A row still following the factor 3 would show 21 instead of 7.
        QCOMPARE(panel.texts(), QStringList({"Carrier: (7, 0, 0)"}));
    }

    void contextMenuShowsTheHiddenStateOfTheRowUnderTheMouse()
    {
        PointScene s;
        Panel panel(s.scene, false);
        s.pick(0.0)->setHidden(true);
        panel.gui.resize(300, 200);
        panel.gui.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel.gui));
        // The rectangle is in viewport coordinates, which is why the event goes to the viewport
        // and the global position is mapped from there.
        const QPoint row = panel.gui.visualItemRect(panel.gui.item(0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, row, panel.gui.viewport()->mapToGlobal(row));
        QCoreApplication::sendEvent(panel.gui.viewport(), &event);
        // The panel hands out no pointer to its menu, so it is looked up among the visible
        // top-level widgets. That works because the menu is shown without blocking: sendEvent
        // returns while it is still open.
        QMenu *menu = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                menu = m;
        QVERIFY(menu);
        QAction *hidden = menu->actions().value(1);
        QCOMPARE(hidden->text(), QStringLiteral("Hidden"));
        QVERIFY(hidden->isChecked());
        menu->close();
    }
};

QTEST_MAIN(TestSetupPointsGUI)
#include "tst_setuppointsgui.moc"
