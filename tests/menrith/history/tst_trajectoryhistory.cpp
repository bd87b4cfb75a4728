// The "trajectorypath" savepoint block: taken from the scene's paths, restored under the
// parents it names, refused whole when it cannot be read; trajectory groups that come or go
// outside a project load take every savepoint with them.

#include "kestovar/CollisionTestSupport.h"
#include "CapturedLog.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kestovar/controller/Handler.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/history/TrajectoryHistory.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QtTest>

using namespace collisiontest;
using qel::history::Savepoint;
using qel::scene::SceneElement;
using qel::trajectory::TrajectoryHistory;
using namespace qel::scene::trajectory;

namespace {

// Exercises saving scene paths to a savepoint and restoring them, and the clearing of savepoints
// when trajectory groups arrive. The tests work on the one global scene, so cleanup empties it
// together with the savepoint list. addPath builds a path under a parent, and currentPath reads
// the parent's name and the points' x values back for comparison. Each test makes its own
// TrajectoryHistory before it changes the scene.
qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

// Adds the path and each point to the scene before giving them their parent. The points keep the
// order of xs, with each x stored as a translation, and an empty list makes a path without points.
ScenePath *addPath(const ElementHandle &parent, std::initializer_list<double> xs)
{
    auto *path = new ScenePath(QStringLiteral("ScenePath"));
    scene()->addElement(path);
    parent->addChild(path, true);
    for (double x : xs) {
        auto *point = new ScenePathPoint(QStringLiteral("ScenePathPoint"));
        scene()->addElement(point);
        point->setTransformMatrix(translation(x, 0.0, 0.0));
        path->addChild(point, true);
    }
    return path;
}

/// The x of every point of the scene's path, and the path's parent's name.
QPair<QString, QList<double>> currentPath()
{
    // Looks at the first path only, so a test that cares about leftovers has to count the paths
    // itself.
    const SceneElement::Handle path = scene()->getFirstSceneElementByType(ScenePath::TypeName);
    QPair<QString, QList<double>> out;
    // Without a path both the name and the list stay empty, which is what the rows with pathStays
    // false compare against.
    if (!path)
        return out;
    out.first = path->getParentSceneElement() ? path->getParentSceneElement()->getName() : QString();
    // Row 0, column 3 is where translation(x, 0, 0) put the x.
    for (const SceneElement::Handle &child : path->getChilds())
        out.second << (*child->getTransformMatrix())(0, 3);
    return out;
}

} // namespace

class TestTrajectoryHistory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, failed ones included, so no
    // path or savepoint reaches the next one.
    void cleanup()
    {
        scene()->cleanScene();
        qel::history::HistoryHandler::getInstance()->clearSavepoints();
    }

    void pathsComeBackUnderTheirParent()
    {
        TrajectoryHistory history;
        ElementHandle jaw = model(QStringLiteral("upper jaw"), cube(1));
        scene()->addElement(jaw);
        addPath(jaw, {1.5, 2.5, 3.25});
        Savepoint savepoint;
        history.saveTrajectoryPath(&savepoint);
        QVERIFY(savepoint.getTypes().contains(QStringLiteral("trajectorypath")));

        // Changed and then restored: the path is the saved one again.
        scene()->removeElement(scene()->getFirstSceneElementByType(ScenePath::TypeName));
        addPath(jaw, {9.0});
        history.restoreTrajectoryPath(&savepoint);
        QCOMPARE(currentPath().first, QStringLiteral("upper jaw"));
        QCOMPARE(currentPath().second, (QList<double>{1.5, 2.5, 3.25}));
        // currentPath sees one path only; the count shows that the changed path was replaced and
        // not merely joined by the saved one.
        QCOMPARE(scene()->getSceneElementsOfType(ScenePath::TypeName).size(), size_t(1));
    }

    // Saving a path with no points must leave the savepoint without any type, not with an empty
    // block.
    void aPathWithoutPointsMakesNoBlock()
    {
        TrajectoryHistory history;
        ElementHandle jaw = model(QStringLiteral("jaw"), cube(1));
        scene()->addElement(jaw);
        addPath(jaw, {});
        Savepoint savepoint;
        history.saveTrajectoryPath(&savepoint);
        QVERIFY(savepoint.getTypes().isEmpty());
    }

    // Each row gives a block, whether the path already in the scene survives it, and a part of the
    // expected warning. An empty message means that the log is not checked.
    void blocksThatCannotBeUsed_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("pathStays");
        QTest::addColumn<QString>("message");
        // The text ends inside the open name element, so it is not well-formed XML.
        QTest::newRow("broken XML") << QByteArray("<trajectorypath><simple parentname=\"jaw\"><scenepathpoint><name>")
                                    << true << "trajectory path block, line 1:";
        // This block is well-formed; the x of "nan" is what gets it refused.
        QTest::newRow("a refused number")
            << QByteArray("<trajectorypath><advanced parentname=\"jaw\"><scenetriangle><points><point idx=\"1\" "
                          "x=\"nan\" y=\"0\" z=\"0\" h=\"1\"/></points></scenetriangle></advanced></trajectorypath>")
            << true << "trajectory path block";
        // Readable, but its parent is gone: the old path goes and none comes.
        QTest::newRow("a parent that is gone")
            << QByteArray("<trajectorypath><simple parentname=\"nobody\"><scenepathpoint><name>p</name>"
                          "</scenepathpoint></simple></trajectorypath>")
            << false << "";
    }
    void blocksThatCannotBeUsed()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, pathStays);
        QFETCH(QString, message);
        testsupport::CapturedLog log;
        TrajectoryHistory history;
        ElementHandle jaw = model(QStringLiteral("jaw"), cube(1));
        scene()->addElement(jaw);
        addPath(jaw, {4.0});
        Savepoint savepoint;
        // The block is put in directly instead of being saved from the scene, which is how
        // unreadable content gets to the restore.
        savepoint.addData(QStringLiteral("trajectorypath"), block);
        history.restoreTrajectoryPath(&savepoint);
        // The path at x = 4 was there before the restore: a refused block leaves {4.0}, a readable
        // one without its parent leaves an empty list.
        QCOMPARE(currentPath().second, pathStays ? QList<double>{4.0} : QList<double>());
        if (!message.isEmpty())
            QVERIFY(log.sink->contains(message, qel::log::Warning));
    }

    void groupsThatComeOrGoClearSavepointsOutsideALoad()
    {
        TrajectoryHistory history;
        auto *handler = qel::history::HistoryHandler::getInstance();
        // Hands a new savepoint to the handler. Its data "x" need not be readable, because this
        // test only counts savepoints and restores none.
        auto keep = [handler] {
            auto *savepoint = new Savepoint(QStringLiteral("kept"));
            savepoint->addData(QStringLiteral("trajectorypath"), QByteArray("x"));
            handler->addSavepoint(savepoint);
        };
        // A project being loaded brings groups and savepoints together.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::project::PROJECT_OPENED);
        keep();
        auto *loaded = new SceneTrajectoryGroup();
        scene()->addElement(loaded);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::project::PROJECT_LOADED);
        // The group was added between the opened and the loaded event, so the one savepoint is
        // still there.
        QCOMPARE(handler->getSavepoints().size(), size_t(1));
        // The same step after the load has ended empties the list.
        scene()->addElement(new SceneTrajectoryGroup());
        QVERIFY(handler->getSavepoints().empty());
    }
};

QTEST_MAIN(TestTrajectoryHistory)
#include "tst_trajectoryhistory.moc"
