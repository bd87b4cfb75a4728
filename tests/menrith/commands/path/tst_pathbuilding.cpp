// The path-building commands on the global scene: path points appended in order, triangles
// bound to one model or group (in user lengths), the menu entry's three builders (whose
// lines put a triangle back where its source lies, also for picked points), the action
// state of "addscenetriangle", trajectory groups made from the selection, and "clearpoints".
#include "kestovar/CollisionTestSupport.h"

#include "CapturedLog.h"
#include "RunScriptLine.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/controller/Handler.h"
#include "menrith/commands/path/AddScenePathPoint.h"
#include "menrith/commands/path/AddSceneTriangle.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/StructureHolders.h"

#include <QtTest>

using namespace collisiontest;
using namespace qel::scene::trajectory;
using qel::commands::trajectory::AddScenePathPoint;
using qel::commands::trajectory::AddSceneTriangle;
using qel::scene::SceneElement;
using qel::trajectory::TrajectoryHandler;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

// The model goes into the global scene under the name that the script lines use to find it. The
// returned handle lets a test reach it without a lookup.
ElementHandle add(const QString &name)
{
    ElementHandle m = model(name, cube(1));
    scene()->addElement(m);
    return m;
}

SceneElement::Handle named(const QString &name)
{
    return scene()->getSceneElement(name);
}

// A null path gives an empty list, so a size check on a path that was never made fails as a
// comparison instead of dereferencing null.
SceneElement::HandleList trianglesOf(const SceneElement::Handle &path)
{
    return path ? path->findAllChildsOfType(SceneTriangle::TypeName, false) : SceneElement::HandleList();
}

// The cast result is used unchecked, so the handle has to be a SceneTriangle, as those from
// trianglesOf are. Column c of the result is corner c, row r its axis.
SceneTriangle::Points cornersOf(const SceneElement::Handle &triangle)
{
    return dynamic_cast<SceneTriangle *>(triangle.get())->getTransformedPoints();
}

// Compares all nine coordinates with an absolute tolerance of 1e-5. Exact equality would be too
// strict, because corners that went through a script line were written as decimal text, scaled and
// parsed again.
bool near(const SceneTriangle::Points &a, const SceneTriangle::Points &b)
{
    for (int corner = 0; corner < 3; ++corner)
        for (int axis = 0; axis < 3; ++axis)
            if (std::abs(a(axis, corner) - b(axis, corner)) > 1e-5)
                return false;
    return true;
}

void pick(const ElementHandle &m, double x, double y, double z)
{
    scene()->addSelectedPoint(qel::math::Vector<double, 3>(x, y, z), m.get());
}

// Selects by firing the selection event, not by calling the scene. The event carries the address
// of a local copy, which lives only until this function returns, so listeners have to take what
// they need while the event is being fired.
void select(const SceneElement::HandleList &elements)
{
    SceneElement::HandleList list = elements;
    qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENTS_SELECTION, &list);
}

// An empty result means the line ran; otherwise the text is the reason it failed. The tests
// compare with QString() for success and search the text for refusals.
QString run(const QString &line)
{
    return testsupport::runScriptLine(line);
}

// Three corners one after the other, x, y, z each: (0,0,0), (1,0,0) and (0,1,0). The element name
// is left out, so each test appends its own as the tenth argument.
const QString Unit = QStringLiteral("0,0,0,1,0,0,0,1,0");

} // namespace

class TestPathBuilding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TrajectoryHandler::getInstance(); }

    void cleanupTestCase()
    {
        TrajectoryHandler::destroyInstance();
        qel::collision::Handler::destroyInstance();
    }

    // Runs after every test function and every data row. All of them share the one global scene,
    // and a triangle path left behind would still be bound to its old parent and found by name in
    // the next test. The controller's results are not touched here.
    void cleanup()
    {
        scene()->clearSelectedPoints();
        scene()->cleanScene();
    }

    void pathPointsAreAppendedInOrder()
    {
        QCOMPARE(run(QStringLiteral("addscenepathpoint(1,2,3)")), QString());
        QCOMPARE(run(QStringLiteral("addscenepathpoint(-4,0.5,1e-3)")), QString());
        // The second line has to reuse the path made by the first; a path per point would give 2
        // here.
        QCOMPARE(scene()->getSceneElementsOfType(ScenePath::TypeName).size(), size_t(1));
        const SceneElement::HandleList points =
            scene()->getFirstSceneElementByType(ScenePath::TypeName)->findAllChildsOfType(ScenePathPoint::TypeName, false);
        QCOMPARE(points.size(), size_t(2));
        QVERIFY(points.front()->getName() != points.back()->getName());
        // Elements 12 to 14 of the matrix hold the translation x, y, z, so 12 tells the two points
        // apart by x and 14 shows that the exponent form 1e-3 was read.
        QCOMPARE((*points.front()->getTransformMatrix())[12], 1.0);
        QCOMPARE((*points.back()->getTransformMatrix())[12], -4.0);
        QCOMPARE((*points.back()->getTransformMatrix())[14], 1e-3);
        // A coordinate that parses as a number but is not finite must still fail the line.
        QVERIFY(!run(QStringLiteral("addscenepathpoint(nan,0,0)")).isEmpty());
    }

    void thePathPointMenuUsesTheFocusedPosition()
    {
        // Nothing has the focus yet, so the line falls back to the origin.
        QCOMPARE(AddScenePathPoint::menuLine(), QStringLiteral("addscenepathpoint(0,0,0)"));
        ElementHandle m = add(QStringLiteral("m"));
        // The three values probe the number format: 1/3 is cut to six significant digits, -2 gets
        // no decimals, and 1e6 turns into exponent form.
        m->setTransformMatrix(translation(1.0 / 3.0, -2, 1e6));
        scene()->setFocus(m);
        QCOMPARE(AddScenePathPoint::menuLine(), QStringLiteral("addscenepathpoint(0.333333,-2,1e+06)"));
    }

    void trianglesBindToOneModelOrGroup()
    {
        ElementHandle a = add(QStringLiteral("a"));
        ElementHandle b = add(QStringLiteral("b"));
        scene()->setMeasuring(0.5);
        // Factor from user lengths to scene lengths. Halving the measuring value doubles it, so a
        // 1 typed in the line ends up twice as far out as it would with a measuring value of 1.
        const double f = scene()->getGlobalScalingFactor() / 0.5;
        QCOMPARE(run(QStringLiteral("addscenetriangle(%1,a)").arg(Unit)), QString());
        const SceneElement::Handle path = named(QStringLiteral("SceneTrianglePath"));
        QVERIFY(path);
        // The path hangs below the model named in the line, and that parent is what later
        // triangles are checked against.
        QCOMPARE(path->getParentSceneElement(), SceneElement::Handle(a));
        const SceneElement::HandleList triangles = trianglesOf(path);
        QCOMPARE(triangles.size(), size_t(1));
        QCOMPARE(cornersOf(triangles.front())(0, 1), f); // user lengths times f
        // Although the triangle is bound to a, it also records a matrix for b, the other model in
        // the scene.
        QVERIFY(dynamic_cast<SceneTriangle *>(triangles.front().get())->getElementMatrices().count(b));

        testsupport::CapturedLog log;
        QVERIFY(run(QStringLiteral("addscenetriangle(%1,b)").arg(Unit)).contains(
            QStringLiteral("Invalid element. All triangles must have the same parent!")));
        QVERIFY(run(QStringLiteral("addscenetriangle(%1,nobody)").arg(Unit)).contains(
            QStringLiteral("Element with name 'nobody' not found or is not a model/group!")));
        // The last corner's y is infinite. The element name is valid here, so only the coordinate
        // can be the cause of the failure.
        QVERIFY(!run(QStringLiteral("addscenetriangle(%1,a)").arg(QStringLiteral("0,0,0,1,0,0,0,inf,0"))).isEmpty());
        // Three lines were refused since the first triangle; none of them may have left a triangle
        // in the path.
        QCOMPARE(trianglesOf(path).size(), size_t(1));
    }

    void aGroupNameBindsThePathToTheGroup()
    {
        // The raw pointer is used until the end of the test, which works because the scene holds
        // the group from addElement on.
        auto *group = new SceneTrajectoryGroup();
        scene()->addElement(group);
        ElementHandle a = add(QStringLiteral("a"));
        group->addChild(a.get(), true);
        // %1 takes the corners and %2 the group's own name, quoted so that it is read as one
        // argument whatever characters it has.
        QCOMPARE(run(QStringLiteral("addscenetriangle(%1,\"%2\")").arg(Unit, group->getName())), QString());
        QCOMPARE(named(QStringLiteral("SceneTrianglePath"))->getParentSceneElement().get(), static_cast<SceneElement *>(group));
    }

    void pickedPointsLineLandsOnThePickedPoints_data()
    {
        // f = scaling ÷ measuring: 1 and 2 here.
        QTest::addColumn<double>("measuring");
        QTest::newRow("measuring 1") << 1.0;
        QTest::newRow("measuring 0.5") << 0.5;
    }

    void pickedPointsLineLandsOnThePickedPoints()
    {
        QFETCH(double, measuring);
        // The comma in the name would split it into two arguments, so the line built from the
        // picks has to put the name in quotes.
        ElementHandle a = add(QStringLiteral("a, upper"));
        scene()->setMeasuring(measuring);
        pick(a, 0.25, 0, 1);
        pick(a, 1, 0.5, 0);
        pick(a, 0, 1, 0.75);
        // The picked positions are copied before menuLine is called, because building the line
        // from them also clears the selected points, as checked below.
        SceneTriangle::Points picked;
        int i = 0;
        for (const auto &point : scene()->getSelectedPoints())
            picked.setColumn(i++, point->getTransformedPoint());
        const QString line = AddSceneTriangle::menuLine();
        QVERIFY(line.endsWith(QStringLiteral(",\"a, upper\")")));
        QVERIFY(scene()->getSelectedPoints().empty());
        // Building the line divides by f and running it multiplies by f again. With measuring 0.5,
        // f is 2: a corner at 0.25 is written as 0.125 and comes back to 0.25. If only one side
        // scaled, the measuring 1 row would still pass.
        QCOMPARE(run(line), QString());
        QVERIFY(near(cornersOf(trianglesOf(named(QStringLiteral("SceneTrianglePath"))).front()), picked));
    }

    void cloneAndCurrentStepLinesReproduceTheirSource()
    {
        ElementHandle a = add(QStringLiteral("a"));
        scene()->setMeasuring(1.5);
        QCOMPARE(run(QStringLiteral("addscenetriangle(0.5,0,0,1,1e-14,0,0,1,0.25,a)")), QString());
        const SceneElement::Handle path = named(QStringLiteral("SceneTrianglePath"));
        // Cloning: the last triangle again, the coordinate below epsilon written as 0.
        const QString clone = AddSceneTriangle::cloneTriangle(*scene());
        QCOMPARE(clone, QStringLiteral("addscenetriangle(0.5,0,0,1,0,0,0,1,0.25,a)"));
        QCOMPARE(run(clone), QString());
        QCOMPARE(trianglesOf(path).size(), size_t(2));
        QVERIFY(near(cornersOf(trianglesOf(path).front()), cornersOf(trianglesOf(path).back())));

        // The result's current step, unless it was a proper-motion step.
        qel::trajectory::AdvancedTrajectoryInfo *result = TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo();
        // Two steps that both start as the triangle already in the path; only step 1 is changed
        // below, so the line shows which step was read.
        qel::trajectory::TriangleList triangles(2, cornersOf(trianglesOf(path).front()));
        // Sets z of the third corner to 3 user lengths, expressed in scene lengths. The builder
        // divides by the same factor, so the line must end in 3.
        triangles[1](2, 2) = 3.0 * scene()->getGlobalScalingFactor() / 1.5;
        const qel::trajectory::MatrixMapList maps(2);
        const qel::trajectory::DeltaMap deltas;
        qel::trajectory::ProperMotionFlags flags{false, false};
        result->setTrianglesAndMatrices(&triangles, &maps, &deltas, &flags);
        result->setPosition(1);
        // No points are picked, so the current step is used, and it goes before cloning: a clone
        // of the path's last triangle would have 0.25 where this line has 3.
        QCOMPARE(AddSceneTriangle::menuLine(), QStringLiteral("addscenetriangle(0.5,0,0,1,0,0,0,1,3,a)"));
        flags[1] = true;
        result->setTrianglesAndMatrices(&triangles, &maps, &deltas, &flags);
        // Set again after the results were replaced, so that the check is about step 1 whatever
        // the replacement did to the position.
        result->setPosition(1);
        testsupport::CapturedLog log;
        // Called directly, not through menuLine, so that no other builder can supply a line. The
        // refusal is an empty string plus a log message naming the step.
        QCOMPARE(AddSceneTriangle::useTriangleOfCurrentTimestep(*scene(), *result), QString());
        QVERIFY(log.sink->contains(QStringLiteral("Elements were moved by proper motion in this timestep (1) - abort.")));
        const qel::trajectory::TriangleList none;
        const qel::trajectory::MatrixMapList noMaps;
        const qel::trajectory::ProperMotionFlags noFlags;
        // The controller outlives this test and cleanup() only resets the scene. Without emptying
        // the results, their steps would still be there for the tests that follow.
        result->setTrianglesAndMatrices(&none, &noMaps, &deltas, &noFlags);
    }

    void triangleActionState_data()
    {
        QTest::addColumn<QString>("picks"); // element per picked point: a, b (free), g, h (group 1), k (group 2)
        QTest::addColumn<bool>("enabled");
        QTest::newRow("two points") << "aa" << false;
        QTest::newRow("four points") << "aaaa" << false;
        QTest::newRow("three on one element") << "aaa" << true;
        // a and b have no group in common to bind the triangle to, whereas g and h below share
        // one, so a mix of those two is accepted.
        QTest::newRow("two elements outside a group") << "aab" << false;
        QTest::newRow("models of one group") << "ghg" << true;
        QTest::newRow("models of two groups") << "ggk" << false;
    }

    void triangleActionState()
    {
        QFETCH(QString, picks);
        QFETCH(bool, enabled);
        std::map<QChar, ElementHandle> models;
        for (QChar c : QStringLiteral("abghk"))
            models[c] = add(QString(c));
        auto *one = new SceneTrajectoryGroup();
        auto *two = new SceneTrajectoryGroup();
        scene()->addElement(one);
        scene()->addElement(two);
        one->addChild(models[QLatin1Char('g')].get(), true);
        one->addChild(models[QLatin1Char('h')].get(), true);
        two->addChild(models[QLatin1Char('k')].get(), true);
        AddSceneTriangle command;
        // All picks of a row lie on the same spot. The expected state therefore depends only on
        // how many points there are and whose they are, not on whether they span a triangle.
        for (QChar c : picks)
            pick(models[c], 0.5, 0.5, 0);
        // Updates the state directly, so the check needs no event loop. There is no triangle to
        // clone and no result step in these rows, which leaves the picks to decide.
        command.updateActionState();
        QCOMPARE(command.getCommandGUIDescriptors().front()->isQActionEnabled(), enabled);
    }

    void pointsOnAnElementBeingDeletedDoNotCount()
    {
        ElementHandle a = add(QStringLiteral("a"));
        AddSceneTriangle command;
        for (int i = 0; i < 3; ++i)
            pick(a, 0.1 * i, 0, 0);
        command.updateActionState();
        QVERIFY(command.getCommandGUIDescriptors().front()->isQActionEnabled());
        // Only the announcement is sent; the handle keeps the model alive, so the test can look at
        // the state in the middle of a deletion.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENT_DELETED, nullptr, a.get());
        // The selection still holds all three points, so the action can only go off because the
        // command itself leaves out those on the announced element.
        QCOMPARE(scene()->getSelectedPoints().size(), size_t(3));
        // The state follows on the application thread, after the deletion.
        QTRY_VERIFY(!command.getCommandGUIDescriptors().front()->isQActionEnabled());
    }

    void groupsAreMadeFromTheSelection()
    {
        // With nothing selected the command still succeeds and makes an empty group.
        QCOMPARE(run(QStringLiteral("addtrajectorygroup")), QString());
        const SceneElement::HandleList groups = scene()->getSceneElementsOfType(SceneTrajectoryGroup::TypeName);
        QCOMPARE(groups.size(), size_t(1));
        QVERIFY(groups.front()->getChilds().empty());

        ElementHandle a = add(QStringLiteral("a"));
        ElementHandle b = add(QStringLiteral("b"));
        // Gives a its own triangle path before it is grouped, to check below that the path does
        // not survive the move into the group.
        QCOMPARE(run(QStringLiteral("addscenetriangle(%1,a)").arg(Unit)), QString());
        select({a, b});
        QCOMPARE(run(QStringLiteral("addtrajectorygroup")), QString());
        SceneElement::Handle group;
        // Two groups exist now. The list taken before the second call tells the old one, so the
        // other is the new one.
        for (const auto &g : scene()->getSceneElementsOfType(SceneTrajectoryGroup::TypeName))
            if (g != groups.front())
                group = g;
        QVERIFY(group);
        QCOMPARE(a->getParentSceneElement(), group);
        QCOMPARE(b->getParentSceneElement(), group);
        QVERIFY(!a->findFirstChildOfType(SceneTrianglePath::TypeName, false));
        QCOMPARE(scene()->getSelectedElements(), SceneElement::HandleList{group});
        // The command must not leave the structure lock held once it is done.
        QVERIFY(!scene()->isStructureLocked());
    }

    void pathCommandsWaitForNoComputation_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("path point") << "addscenepathpoint(1,2,3)";
        QTest::newRow("triangle") << QStringLiteral("addscenetriangle(%1,a)").arg(Unit);
        QTest::newRow("group") << "addtrajectorygroup";
        QTest::newRow("clear the results") << "clearpoints";
    }
    void pathCommandsWaitForNoComputation()
    {
        // While a trajectory or a search holds the scene, the line fails with the reason and
        // neither the scene nor the results change; once it has ended the line runs.
        QFETCH(QString, line);
        ElementHandle a = add(QStringLiteral("a"));
        // Gives the group row something to move: had that line run, a would have a new parent,
        // which the comparison below would notice.
        select({a});
        const qel::trajectory::PointList points{{1, 2, 3, 1}};
        TrajectoryHandler::getInstance()->getTrajectoryInfo()->setPoints(&points);
        const size_t elements = scene()->getElementList().size();
        const SceneElement::Handle parent = a->getParentSceneElement();
        qel::scene::structureholders::beginComputation(*scene());
        // The result is only stored here and checked after endComputation. A failing QVERIFY
        // returns from the function at once, which would leave the scene held by the computation
        // for the tests that follow.
        const QString failure = run(line);
        qel::scene::structureholders::endComputation(*scene());
        QVERIFY2(failure.contains(QStringLiteral("in use by a running computation")), qPrintable(failure));
        QCOMPARE(scene()->getElementList().size(), elements);
        QCOMPARE(a->getParentSceneElement(), parent);
        QCOMPARE(TrajectoryHandler::getInstance()->getTrajectoryInfo()->getPoints()->size(), size_t(1));
        // The same line on the same scene now succeeds, so the refusal came from the computation
        // alone.
        QCOMPARE(run(line), QString());
    }

    void clearPointsEmptiesOnlyTheResults()
    {
        QCOMPARE(run(QStringLiteral("addscenepathpoint(1,2,3)")), QString());
        add(QStringLiteral("a"));
        const qel::trajectory::PointList points{{1, 2, 3, 1}};
        TrajectoryHandler::getInstance()->getTrajectoryInfo()->setPoints(&points);
        qel::trajectory::TriangleList triangles(1);
        const qel::trajectory::MatrixMapList maps(1);
        const qel::trajectory::DeltaMap deltas;
        const qel::trajectory::ProperMotionFlags flags{true};
        TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo()->setTrianglesAndMatrices(&triangles, &maps, &deltas,
                                                                                              &flags);
        testsupport::CapturedLog log;
        QCOMPARE(run(QStringLiteral("clearpoints")), QString());
        QVERIFY(log.sink->contains(QStringLiteral("All trajectory points were removed")));
        QVERIFY(TrajectoryHandler::getInstance()->getTrajectoryInfo()->getPoints()->empty());
        QVERIFY(TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo()->getTriangles()->empty());
        // The flags run parallel to the triangles, one per step, so they have to be emptied
        // together with them.
        QVERIFY(TrajectoryHandler::getInstance()->getAdvancedTrajectoryInfo()->getIsProperMotion()->empty());
        // The path point is a scene element, not a result, and must outlast the command.
        QVERIFY(scene()->getFirstSceneElementByType(ScenePathPoint::TypeName));
    }
};

QTEST_MAIN(TestPathBuilding)
#include "tst_pathbuilding.moc"
