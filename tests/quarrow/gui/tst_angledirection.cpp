// The angle panel over a real scene: fitting planes and collision groups against the
// reference plane, renames, removals, the lock, the dip-direction style, a model removed
// from a command thread while the panel shows its groups, and the dock of
// "showangledirection" with its check mark.
#include "quarrow/DiagramTestSupport.h"

#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "quarrow/gui/AngleDirection.h"
#include "quarrow/gui/commands/ShowAngleDirection.h"
#include "quarrow/scene/SceneReferencePlane.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWriteLocker>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

using namespace diagramtest;
using qel::gui::diagram::AngleDirection;
using qel::scene::diagram::SceneReferencePlane;
using qel::scene::fittingtools::SceneFittingPlane;

namespace {

// Returns one column's texts from top to bottom, so a comparison with a list checks the number and
// the order of the rows as well. Column 0 holds the names; an empty tree gives an empty list.
QStringList column(const AngleDirection &panel, int c)
{
    QStringList texts;
    for (int i = 0; i < panel.tree()->topLevelItemCount(); ++i)
        texts << panel.tree()->topLevelItem(i)->text(c);
    return texts;
}

// Builds a plane through the origin with no triangles behind it, so its normal alone sets its
// orientation. Callers pass normals that are not of unit length, such as (1, 0, 1).
ElementHandle fittingPlane(const QString &name, double nx, double ny, double nz)
{
    const double n[3] = {nx, ny, nz}, b[3] = {0, 0, 0};
    const qel::scene::fittingtools::TriangleQueue none;
    return ElementHandle(new SceneFittingPlane(nullptr, n, b, &none, name));
}

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

} // namespace

// The tests work on one global scene and one controller. A test that adds planes therefore removes
// them before it ends, or the next panel would list them too.
class TestAngleDirection : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        // Points the settings at a file in the temporary folder before a test writes the
        // dip-direction style.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        qel::collision::Handler::getInstance();
    }

    void cleanupTestCase() { qel::collision::Handler::destroyInstance(); }

    // Runs before each test function and clears the style that lockAndStyle() writes, so the
    // outcome does not depend on the order of the tests.
    void init() { qelSettings()->remove(QStringLiteral("settings/dipdirectionstyle")); }

    void fittingPlanesThenGroups()
    {
        ModelFixture jaw(QStringLiteral("jaw"), {{{"a", Qt::red, 1, QVector3D(0, 0, 1)}, {"b", Qt::blue, 1, QVector3D(1, 0, 1)}}});
        ElementHandle plane(new SceneReferencePlane(jaw.element.get(), QStringLiteral("reference")));
        // This switch decides what the panel lists: off, the scene's fitting planes; on, the
        // collision groups.
        static_cast<SceneReferencePlane *>(plane.get())->setShowFromCollisiongroups(false);
        scene()->addElement(plane);
        // The normals (0, 0, 1) and (1, 0, 1) lie 45 degrees apart. The check that their angle
        // texts differ shows that each row is computed from its own plane.
        ElementHandle flat = fittingPlane(QStringLiteral("flat"), 0, 0, 1);
        ElementHandle steep = fittingPlane(QStringLiteral("steep"), 1, 0, 1);
        scene()->addElement(flat);
        scene()->addElement(steep);

        AngleDirection panel;
        QCOMPARE(column(panel, 0), QStringList({"flat", "steep"}));
        QVERIFY(!column(panel, 1).contains(QString()));
        QVERIFY(column(panel, 1).at(0) != column(panel, 1).at(1));

        // A renamed plane renames its row; a removed one loses it.
        steep->setName(QStringLiteral("tilted"));
        // The panel catches up from the event loop. QTRY_COMPARE keeps processing events until the
        // rows match or its time runs out, where a plain QCOMPARE would look too early.
        QTRY_COMPARE(column(panel, 0), QStringList({"flat", "tilted"}));
        scene()->removeElement(flat.get());
        QTRY_COMPARE(column(panel, 0), QStringList("tilted"));
        // A later fitting plane joins.
        ElementHandle late = fittingPlane(QStringLiteral("late"), 0, 1, 1);
        scene()->addElement(late);
        QTRY_COMPARE(column(panel, 0), QStringList({"tilted", "late"}));

        // The plane switched to collision groups: the groups of the current step.
        static_cast<SceneReferencePlane *>(plane.get())->setShowFromCollisiongroups(true);
        QTRY_COMPARE(column(panel, 0), QStringList({"a", "b"}));
        QVERIFY(!column(panel, 1).contains(QString()));
        // A deleted group leaves the list.
        jaw.groups->reset();
        QTRY_COMPARE(panel.tree()->topLevelItemCount(), 0);

        // Without the reference plane the list is empty.
        static_cast<SceneReferencePlane *>(plane.get())->setShowFromCollisiongroups(false);
        // The planes "tilted" and "late" are still in the scene, so two rows come back. Waiting
        // for them first makes sure that the empty list below comes from removing the reference
        // plane, not from a list that was empty anyway.
        QTRY_COMPARE(panel.tree()->topLevelItemCount(), 2);
        scene()->removeElement(plane.get());
        // Both fitting planes are still in the scene here, but without a reference there is
        // nothing to measure them against.
        QTRY_COMPARE(panel.tree()->topLevelItemCount(), 0);
        scene()->removeElement(steep.get());
        scene()->removeElement(late.get());
    }

    // A load adds models' stores to the controller's map and a pass appends a step to a
    // store, each on its own thread under the map's or the store's lock. The panel on the
    // application thread never reads either while it is changed and never waits for it:
    // it lists the groups once both are free.
    void groupsBeingChangedAreListedOnceFree_data()
    {
        // Chooses the lock that the worker holds: false takes the write lock of the model's store,
        // true the lock on the controller's map.
        QTest::addColumn<bool>("wholeMap");
        QTest::newRow("a step being appended to the model's store") << false;
        QTest::newRow("a store being added to the map") << true;
    }
    void groupsBeingChangedAreListedOnceFree()
    {
        QFETCH(bool, wholeMap);
        ModelFixture jaw(QStringLiteral("jaw"), {{{"a", Qt::red, 1, QVector3D(0, 0, 1)}}});
        ElementHandle plane(new SceneReferencePlane(jaw.element.get(), QStringLiteral("reference")));
        static_cast<SceneReferencePlane *>(plane.get())->setShowFromCollisiongroups(true);
        scene()->addElement(plane);
        // Two flags order the threads: "changing" tells the main thread that the worker has
        // reached its holding loop, and "release" lets the worker leave it.
        std::atomic<bool> changing{false};
        std::atomic<bool> release{false};
        std::thread change([&] {
            qel::collision::Handler *controller = qel::collision::Handler::getInstance();
            // A default-constructed unique_lock owns nothing, so the map is left alone in the run
            // that locks the store.
            const std::unique_lock<QMutex> map =
                wholeMap ? controller->tryHoldResults() : std::unique_lock<QMutex>();
            // QWriteLocker does nothing when given a null pointer, which leaves the store unlocked
            // in the run that holds the map. Both lockers let go when the lambda returns.
            QWriteLocker store(wholeMap ? nullptr : jaw.groups->getLock());
            changing = true;
            while (!release.load())
                std::this_thread::yield();
        });
        while (!changing.load())
            std::this_thread::yield();

        // Built while the worker still holds its lock. If the constructor waited for that lock the
        // test would hang here, because "release" is not set until after it.
        AngleDirection panel;
        QCOMPARE(panel.tree()->topLevelItemCount(), 0);
        release = true;
        change.join();
        // The worker fires no event when it lets go, so the panel has to look again by itself for
        // the row to appear.
        QTRY_COMPARE(column(panel, 0), QStringList("a"));
        scene()->removeElement(plane.get());
    }

    // A moved model turns its groups against the plane of another model.
    void movingAModelRefreshesItsGroups()
    {
        ModelFixture base(QStringLiteral("base"), {{{"x", Qt::red, 1}}});
        ModelFixture jaw(QStringLiteral("jaw"), {{{"a", Qt::blue, 1, QVector3D(0, 0, 1)}}});
        base.refill();
        // The plane belongs to "base" and the group "a" to "jaw", so turning "jaw" alone changes
        // the angle between them. With both on one model, the rotation would carry the reference
        // along.
        ElementHandle plane(new SceneReferencePlane(base.element.get(), QStringLiteral("reference")));
        static_cast<SceneReferencePlane *>(plane.get())->setShowFromCollisiongroups(true);
        scene()->addElement(plane);
        AngleDirection panel;
        // Looked up by name, since groups of both models may be listed.
        const int row = column(panel, 0).indexOf(QStringLiteral("a"));
        QVERIFY(row >= 0);
        const QString before = panel.tree()->topLevelItem(row)->text(1);
        // M_PI / 4 is 45 degrees about the y axis, which tips a z direction clearly away from
        // where it was.
        jaw.element->rotate(0, 1, 0, M_PI / 4);
        QTRY_VERIFY(panel.tree()->topLevelItem(row)->text(1) != before);
        scene()->removeElement(plane.get());
    }

    void lockAndStyle()
    {
        ModelFixture jaw(QStringLiteral("jaw"), {{{"a", Qt::red, 1, QVector3D(-1, -1, 1)}}});
        ElementHandle plane(new SceneReferencePlane(jaw.element.get(), QStringLiteral("reference")));
        static_cast<SceneReferencePlane *>(plane.get())->setShowFromCollisiongroups(false);
        scene()->addElement(plane);
        ElementHandle tilted = fittingPlane(QStringLiteral("tilted"), -1, -1, 1);
        scene()->addElement(tilted);
        AngleDirection panel;
        QCOMPARE(panel.tree()->topLevelItemCount(), 1);
        const double before = panel.tree()->topLevelItem(0)->text(2).toDouble();
        // The normal (-1, -1, 1) is chosen to give a negative direction. With a positive one, the
        // two styles could not be told apart by the check at the end.
        QVERIFY(before < 0);

        auto *events = qel::main::EventManager::getInstance();
        events->fireEvent(qel::events::collision::LOCK_COLLISIONTOOLS, nullptr, nullptr);
        QTRY_VERIFY(!panel.isEnabled());
        // A plain comparison is enough: the rows have to be gone by the time the panel is
        // disabled.
        QCOMPARE(panel.tree()->topLevelItemCount(), 0);
        // Style 1 shows at the next refresh: the unlock rebuilds.
        qelSettings()->setValue(QStringLiteral("settings/dipdirectionstyle"), 1);
        events->fireEvent(qel::events::collision::UNLOCK_COLLISIONTOOLS, nullptr, nullptr);
        QTRY_VERIFY(panel.isEnabled());
        QCOMPARE(panel.tree()->topLevelItemCount(), 1);
        const double after = panel.tree()->topLevelItem(0)->text(2).toDouble();
        QVERIFY(after >= 0 && after < 360);
        // Style 1 shows the same direction counted from 0 to 360, so a negative value gains a full
        // turn: -135 would become 225.
        QCOMPARE(after, before + 360);
        scene()->removeElement(tilted.get());
        scene()->removeElement(plane.get());
    }

    void modelRemovedFromACommandThread()
    {
        // Held by pointer so that the worker can destroy the model at a chosen moment while the
        // panel still lists its group.
        auto jaw = std::make_unique<ModelFixture>(QStringLiteral("jaw"), std::vector<StepSpec>{{{"a", Qt::red, 1}}});
        ElementHandle plane(new SceneReferencePlane(jaw->element.get(), QStringLiteral("reference")));
        scene()->addElement(plane);
        static_cast<SceneReferencePlane *>(plane.get())->setShowFromCollisiongroups(true);
        auto panel = std::make_unique<AngleDirection>();
        panel->show();
        QTRY_COMPARE(panel->tree()->topLevelItemCount(), 1);

        // The removal runs where commands run; its events only post work here.
        std::thread worker([&jaw] { jaw.reset(); });
        // After the join the model is gone, yet nothing the worker posted has been handled here.
        // The events run in the wait below, and the panel must cope with groups that no longer
        // exist.
        worker.join();
        scene()->removeElement(plane.get());
        QTRY_COMPARE(panel->tree()->topLevelItemCount(), 0);
        // The panel goes while work for it may still be queued.
        panel.reset();
        // Delivers what is still queued after the panel's destruction; work meant for the panel
        // must not reach it now.
        QCoreApplication::processEvents();
    }

    void dockFollowsTheCommand()
    {
        auto *registry = qel::main::CommandRegistry::getInstance();
        registry->resolve();
        auto *command = dynamic_cast<qel::commands::diagram::ShowAngleDirection *>(
            registry->getCommand(qel::commands::diagram::ShowAngleDirection::CommandName));
        QVERIFY(command);
        // Looked up before the first execute(), so the dock has to exist once the registry is
        // resolved, even though it has not been shown.
        QDockWidget *dock = qel::commands::scene::DockCommand::existingDock(QStringLiteral("showangledirection"));
        QVERIFY(dock);
        QCOMPARE(dock->windowTitle(), QStringLiteral("Plane Orientation Angles"));
        QVERIFY(qobject_cast<AngleDirection *>(dock->widget()));
        QAction *action = command->getCommandGUIDescriptors().front()->getQAction();
        // A dock inside the main window does not count as visible until that window is shown.
        qel::main::Overseer::getInstance()->getMainWindow()->show();

        // Each execute() flips the dock: shown, hidden, shown again. The check mark has to follow.
        command->execute();
        QTRY_VERIFY(dock->isVisible());
        QVERIFY(action->isCheckable() && action->isChecked());
        command->execute();
        QTRY_VERIFY(!dock->isVisible());
        QVERIFY(!action->isChecked());
        command->execute();
        QTRY_VERIFY(dock->isVisible());
        // Closed without the command, as with the dock's own close button, and the check mark must
        // still go out.
        dock->close();
        QTRY_VERIFY(!action->isChecked());

        const QPointer<QDockWidget> watched(dock);
        qel::commands::diagram::ShowAngleDirection::releaseDock();
        // No events are processed in between, so releaseDock() has to delete the dock at once
        // rather than leave it to a deferred delete.
        QVERIFY(!watched);
    }
};

QTEST_MAIN(TestAngleDirection)
#include "tst_angledirection.moc"
