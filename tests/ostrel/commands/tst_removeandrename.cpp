/*
 * Runs the script lines that remove, rename and reorder scene elements, and compares what the
 * scene holds afterwards with the expected names. The tests build their elements in the one global
 * scene, run a line through the shared test support, then read back element names, point owners or
 * child order. Refused lines must leave the scene as it was and give a reason. In the data tables
 * an empty logged text marks a line that must succeed. Points are addressed by their place in the
 * scene's list of selected points, so the order in which a test adds them matters.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "ostrel/commands/RemoveSceneElement.h"
#include "ostrel/commands/RenameSceneElement.h"
#include "ostrel/commands/ReorderChilds.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/elements/SceneCoordinateSystem.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace commandtest;
using qel::scene::LinesSceneElement;
using qel::scene::Scene;
namespace ev = qel::events::scene;

namespace {

// Name and points are set before the line joins the scene, so the scene receives it complete. The
// element is passed on to the scene and the callers do not delete it.
qel::scene::LinesSceneElement *addLine(const QString &name, const Scene::PointList &points)
{
    auto *line = new LinesSceneElement();
    line->setName(name);
    line->setPoints(points);
    scene()->addElement(line);
    return line;
}

// Finds a point by its place in the scene's list of selected points, counting from 0 in the order
// the points were added. The index must be smaller than the number of points, because the iterator
// is advanced without a check and then dereferenced.
Scene::PointHandle pointAt(std::size_t index)
{
    const Scene::PointList points = scene()->getSelectedPoints();
    auto it = points.begin();
    std::advance(it, index);
    return *it;
}

// Leaves out the root and the selection node, which belong to the scene itself, so a test lists
// just the elements it added. The names are sorted, so expected lists must be in alphabetical
// order, whatever the order in the scene.
QStringList elementNames()
{
    QStringList names;
    for (const Handle &element : scene()->getElementList())
        if (element != scene()->getRootNode() && element != scene()->getSelectionNode())
            names << element->getName();
    names.sort();
    return names;
}

// Gives one name per point in list order, unsorted, so an element with two points appears twice.
// Comparing the result checks both which points are left and that their order was kept.
QStringList pointOwners()
{
    QStringList names;
    for (const Scene::PointHandle &point : scene()->getSelectedPoints())
        names << point->getElementName();
    return names;
}

// The names stay unsorted, because the order of the children is what the reorder tests compare.
QStringList childNames(const qel::scene::SceneElement *parent)
{
    QStringList names;
    for (const Handle &child : parent->getChilds())
        names << child->getName();
    return names;
}

} // namespace

class TestRemoveAndRename : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row. Without it the elements of
    // one row would still be in the global scene when the next row adds the same names.
    void cleanup() { qel::scene::GlobalScene::release(); }

    void removeElement_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("elements");
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<QString>("logged");

        // The scene: model M (points 0 and 1) with a line L1 through point 1 and N's point;
        // group G holding model K (point 3) below H; line L2 through K's and N's points;
        // model N (point 2); internal element I (point 4).
        const QStringList all{"G", "H", "I", "K", "L1", "L2", "M", "N"};
        // M owns points 0 and 1, so L1, which runs from point 1 to point 2, goes with it. L2 runs
        // from point 3 to point 2 and keeps both ends. The remaining points stay in their order N,
        // K, I.
        QTest::newRow("a model with its points and lines")
            << "removesceneelement(M)" << QStringList{"G", "H", "I", "K", "L2", "N"}
            << QStringList{"N", "K", "I"} << QString();
        // G takes H and K along. K's point 3 goes too, and with it L2, while L1 uses points of M
        // and N and therefore stays.
        QTest::newRow("a group with its descendants' points and lines")
            << "removesceneelement(G)" << QStringList{"I", "L1", "M", "N"} << QStringList{"M", "M", "N", "I"}
            << QString();
        // A refusal has to leave everything in place, so the full lists of elements and points are
        // expected, including the internal element's own point.
        QTest::newRow("an internal element stays with its points")
            << "removesceneelement(I)" << all << QStringList{"M", "M", "N", "K", "I"}
            << "'I' is an internal node, you cannot remove it";
        QTest::newRow("unknown name") << "removesceneelement(Z)" << all << QStringList{"M", "M", "N", "K", "I"}
                                      << "Sceneelement 'Z' not found";
        // The root is refused, not passed with nothing removed.
        QTest::newRow("the root stays") << "removesceneelement(\"" + qel::scene::SceneCoordinateSystem::TypeName
                                               + "\")"
                                        << all << QStringList{"M", "M", "N", "K", "I"}
                                        << "'Coordinatesystem' is the scene's root, which cannot be removed";
    }

    // Builds the same scene for each row, runs the row's line and compares elements and points
    // with the row. The final loops then look for leftovers that the names alone would not show.
    void removeElement()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, elements);
        QFETCH(QStringList, points);
        QFETCH(QString, logged);
        auto *m = addGridModel("M", 2, 2);
        auto *n = addGridModel("N", 2, 2);
        auto *g = addTestElement("G");
        auto *h = addTestElement("H", g);
        auto *k = addGridModel("K", 2, 2);
        // K becomes a grandchild of G, so removing G has to reach further than its direct
        // children.
        h->addChild(k);
        auto *internal = addTestElement("I");
        internal->setInternal(true);
        // The order of these calls fixes the indexes used below: 0 and 1 belong to M, 2 to N, 3 to
        // K and 4 to the internal element.
        addPoint(m, 0, 0, 0);
        addPoint(m, 1, 0, 0);
        addPoint(n, 0, 1, 0);
        addPoint(k, 1, 1, 0);
        addPoint(internal, 0, 0, 0);
        addLine("L1", {pointAt(1), pointAt(2)});
        addLine("L2", {pointAt(3), pointAt(2)});
        // The root's row carries the type name as a marker. The line that really runs is rebuilt
        // here from the name the root has in this scene.
        if (line.contains(qel::scene::SceneCoordinateSystem::TypeName))
            line = qel::main::ScriptLine::build("removesceneelement", {scene()->getRootNode()->getName()});

        // The capture has to exist before the line runs, otherwise the refusal would not be found
        // in it.
        testsupport::CapturedLog log;
        QVERIFY_REFUSED_WITH(line, logged);
        QCOMPARE(elementNames(), elements);
        QCOMPARE(pointOwners(), points);
        if (!logged.isEmpty())
            QVERIFY2(log.sink->contains(logged), qPrintable(logged));
        // No point or line may refer to an element that has gone.
        for (const Scene::PointHandle &point : scene()->getSelectedPoints())
            QVERIFY(!point->isElementDeleted());
        // The cast to LinesSceneElement is valid because the list is already limited to elements
        // of that type.
        for (const Handle &each : scene()->getSceneElementsOfType(LinesSceneElement::TypeName))
            for (const Scene::PointHandle &point : static_cast<LinesSceneElement *>(each.get())->getPoints())
                QVERIFY(!point->isElementDeleted());
    }

    // Checks the exact failure text of the line, where the data row above looks for the text in
    // the log. Element A is there to show that a refused removal of the root does not empty the
    // scene below it.
    void removingTheRootFailsItsLine()
    {
        addTestElement("A");
        const QString root = scene()->getRootNode()->getName();
        QCOMPARE(commandtest::runFailure(qel::main::ScriptLine::build("removesceneelement", {root})),
                 QStringLiteral("'%1' is the scene's root, which cannot be removed").arg(root));
        QCOMPARE(elementNames(), QStringList{"A"});
    }

    // Selecting A and B moves the focus to the selection node. Removing that node by name must
    // remove the two selected elements, leave the unselected C alone, and end with neither a
    // selection nor a focus.
    void removingTheSelectionNodeRemovesTheSelection()
    {
        addTestElement("A");
        addTestElement("B");
        addTestElement("C");
        // The event carries the address of this list, so the list must stay alive while the event
        // is fired.
        Scene::HandleList selection{scene()->getSceneElement("A"), scene()->getSceneElement("B")};
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENTS_SELECTION, &selection, nullptr);
        QCOMPARE(scene()->getFocusedNode(), scene()->getSelectionNode());
        QVERIFY(run(qel::main::ScriptLine::build("removesceneelement", {scene()->getSelectionNode()->getName()})));
        QCOMPARE(elementNames(), QStringList{"C"});
        QVERIFY(scene()->getSelectedElements().empty());
        QVERIFY(!scene()->getFocusedNode());
    }

    // Removing the largest model changes the global scaling factor, and what remains must be
    // rescaled by the same ratio. Big measures 10 and Small 1, so the factor grows tenfold once
    // Big is gone: the origin (4,5,6) becomes (40,50,60) and Small's shift (1,0,0) becomes
    // (10,0,0).
    void remainingElementsFollowTheScaling()
    {
        auto *big = addGridModel("Big", 10, 10);
        auto *small = addGridModel("Small", 1, 1);
        auto *other = addTestElement("T");
        other->setTransformable(true);
        other->setOriginChangeable(true);
        // The rotation is there to show that rescaling touches the position and leaves the
        // orientation as it is.
        other->setTransformMatrix(scenetest::rotationZ(0.5) * scenetest::translation(1, 2, 3));
        other->setOrigin(scenetest::translation(4, 5, 6));
        small->setTransformMatrix(scenetest::translation(1, 0, 0));
        Q_UNUSED(big);
        // Read after both models were added and the matrices set, so the ratio below covers the
        // removal alone.
        const double before = scene()->getGlobalScalingFactor();
        // A copy of the matrix, since the element's own matrix changes when the line runs.
        const scenetest::Matrix otherTransform = *other->getTransformMatrix();
        QVERIFY(run("removesceneelement(Big)"));
        const double ratio = scene()->getGlobalScalingFactor() / before;
        QVERIFY(std::abs(ratio - 10.0) < 1e-9);
        scenetest::Matrix expected = otherTransform;
        // Entries 12, 13 and 14 hold the translation. The other entries, among them the rotation,
        // must come through unscaled.
        for (int i : {12, 13, 14})
            expected[i] *= ratio;
        QVERIFY(scenetest::fuzzyEqual(*other->getTransformMatrix(), expected));
        QVERIFY(scenetest::fuzzyEqual(*other->getOrigin(), scenetest::translation(40, 50, 60)));
        QVERIFY(scenetest::fuzzyEqual(*small->getTransformMatrix(), scenetest::translation(10, 0, 0)));
    }

    // T must keep its position (1,2,3) through two removals: first M, while Huge still holds the
    // factor at 0, then Huge itself, when the old factor to divide by is 0.
    void noRescalingForAFactorOfZeroOrInfinity()
    {
        // An element with an endless box makes the global factor 0: a ratio from it would
        // carry every element to infinity or NaN.
        auto *huge = addTestElement("Huge");
        huge->setHasScaling(true);
        huge->setHasBox(true);
        const double inf = std::numeric_limits<double>::infinity();
        huge->setBox(scenetest::SceneElement::Box(qel::math::Vector<double, 3>(-inf, -inf, -inf),
                                                  qel::math::Vector<double, 3>(inf, inf, inf)));
        auto *other = addTestElement("T");
        other->setTransformable(true);
        addGridModel("M", 1, 1);
        // Set after the last element was added, so (1,2,3) is the position T has when the removals
        // begin.
        other->setTransformMatrix(scenetest::translation(1, 2, 3));
        QCOMPARE(scene()->getGlobalScalingFactor(), 0.0);
        QVERIFY(run("removesceneelement(M)"));
        QVERIFY(scenetest::fuzzyEqual(*other->getTransformMatrix(), scenetest::translation(1, 2, 3)));
        QVERIFY(run("removesceneelement(Huge)"));
        QVERIFY(scenetest::fuzzyEqual(*other->getTransformMatrix(), scenetest::translation(1, 2, 3)));
    }

    // Follows one command object through changes of focus and structure lock. Its actions are
    // enabled for an ordinary focused element, and disabled with no focus, with the root focused,
    // or while the structure is locked.
    void deleteActionsFollowFocusAndStructureLock()
    {
        qel::commands::scene::RemoveSceneElement command;
        // True when the first and the last action are both enabled, so a false result means that
        // at least one of them is disabled.
        auto enabled = [&command] {
            return command.getCommandGUIDescriptors().front()->isQActionEnabled()
                   && command.getCommandGUIDescriptors().back()->isQActionEnabled();
        };
        QVERIFY(!enabled());
        auto *a = addTestElement("A");
        scene()->setFocus(a);
        QVERIFY(enabled());
        scene()->setFocus(scene()->getRootNode());
        QVERIFY(!enabled());
        // The lock is taken before A gets the focus again, so it is the lock that keeps the
        // actions disabled. Unlocking must enable them without another change of focus.
        scene()->structureLock();
        scene()->setFocus(a);
        QVERIFY(!enabled());
        scene()->structureUnlock();
        QVERIFY(enabled());
        QCOMPARE(command.getCommandGUIDescriptors().front()->getShortcut(), QKeySequence(Qt::SHIFT + Qt::Key_Delete));
    }

    // The points of A, B and C have the indexes 0, 1 and 2. The count, 3, is already out of range,
    // and so is -1.
    void removeSelectedPoint_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<QString>("logged");
        QTest::newRow("first") << "removeselectedpoint(0)" << QStringList{"B", "C"} << QString();
        QTest::newRow("last") << "removeselectedpoint(2)" << QStringList{"A", "B"} << QString();
        QTest::newRow("count") << "removeselectedpoint(3)" << QStringList{"A", "B", "C"}
                               << "The index must be between 0 and 3";
        QTest::newRow("negative") << "removeselectedpoint(-1)" << QStringList{"A", "B", "C"}
                                  << "The index must be between 0 and 3";
    }

    void removeSelectedPoint()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, points);
        QFETCH(QString, logged);
        // One point per model, so the list of owners tells exactly which point was removed.
        for (const char *name : {"A", "B", "C"})
            addPoint(addGridModel(name, 1, 1), 0, 0, 0);
        scenetest::EventRecorder events;
        events.listen(ev::POINTS_DESELECTED);
        testsupport::CapturedLog log;
        // A refused index fails the line with the reason.
        QCOMPARE(runFailure(line), logged);
        QCOMPARE(pointOwners(), points);
        // A removal announces itself once, and a refused index must not send the event at all.
        QCOMPARE(events.count(ev::POINTS_DESELECTED), logged.isEmpty() ? 1 : 0);
        if (!logged.isEmpty())
            QVERIFY(log.sink->contains(logged, qel::log::Warning));
    }

    // With one argument the line renames the focused element, with two it renames the element
    // named first. The focusA column decides whether A has the focus. Expected names are in sorted
    // order, which puts B before the new name in the first row.
    void rename_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("focusA");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("logged");
        const QStringList unchanged{"A", "B"};
        // The new name shows that underscore, space, digits and hyphen are accepted.
        QTest::newRow("focused element") << "renamesceneelement(New_name 1-2)" << true
                                         << QStringList{"B", "New_name 1-2"} << QString();
        QTest::newRow("named element") << "renamesceneelement(B,C)" << false << QStringList{"A", "C"} << QString();
        QTest::newRow("nothing focused") << "renamesceneelement(C)" << false << unchanged << "no element selected";
        // An element's own name counts as taken, so renaming A to A is refused like any other
        // duplicate.
        QTest::newRow("own name") << "renamesceneelement(A,A)" << false << unchanged
                                  << "Cannot rename element from 'A' to 'A', because it already exists";
        QTest::newRow("taken name") << "renamesceneelement(A,B)" << false << unchanged
                                    << "Cannot rename element from 'A' to 'B', because it already exists";
        QTest::newRow("point") << "renamesceneelement(A,a.b)" << false << unchanged
                               << "Cannot rename element from 'A' to 'a.b', because an invalid character was found.";
        QTest::newRow("slash") << "renamesceneelement(A,a/b)" << false << unchanged << "an invalid character was found.";
        // After the C++ escapes the script sees a quoted argument with an escaped quote inside, so
        // the quote reaches the rename as part of the name.
        QTest::newRow("quote") << "renamesceneelement(A,\"a\\\"b\")" << false << unchanged
                               << "an invalid character was found.";
        QTest::newRow("empty name") << "renamesceneelement(A,\"\")" << false << unchanged
                                    << "because the new name is empty";
        QTest::newRow("unknown element") << "renamesceneelement(Z,C)" << false << unchanged
                                         << "Sceneelement 'Z' not found";
    }

    // Some rows hold just a part of the message. The test therefore compares whether the line
    // failed, and then searches the log for the text.
    void rename()
    {
        QFETCH(QString, line);
        QFETCH(bool, focusA);
        QFETCH(QStringList, names);
        QFETCH(QString, logged);
        auto *a = addTestElement("A");
        addTestElement("B");
        if (focusA)
            scene()->setFocus(a);
        scenetest::EventRecorder events;
        events.listen(ev::SCENE_ELEMENTS_RENAMED);
        testsupport::CapturedLog log;
        // A rename that did not happen fails its line with the reason.
        QCOMPARE(commandtest::runFailure(line).isEmpty(), logged.isEmpty());
        QCOMPARE(elementNames(), names);
        // Listeners hear of a rename exactly once, and not at all when it was refused.
        QCOMPARE(events.count(ev::SCENE_ELEMENTS_RENAMED), logged.isEmpty() ? 1 : 0);
        if (!logged.isEmpty())
            QVERIFY2(log.sink->contains(logged), qPrintable(logged));
    }

    // Simple names are written without quotes. Names with characters that mean something to the
    // script must survive a round trip through the interpreter.
    void renameLinesQuoteTheNames()
    {
        using qel::commands::scene::RenameSceneElement;
        QCOMPARE(RenameSceneElement::getCommandString("New"), QString("renamesceneelement(New)"));
        QCOMPARE(RenameSceneElement::getCommandString("A", "B"), QString("renamesceneelement(A,B)"));
        // A name from outside cannot add arguments or end the line.
        const QString line = RenameSceneElement::getCommandString("a,b", "c);x(");
        std::unique_ptr<qel::main::Command> command = interpret(line);
        QVERIFY(command);
        // Set 1 is the form with an old and a new name. An unprotected comma in the first name
        // would have given the line three arguments instead of two.
        QCOMPARE(command->getSelectedParameterSetId(), 1);
    }

    // The named children move to the front in the given order and the others follow in their old
    // order: from A, B, C the list [C] gives C, A, B.
    void reorderChilds_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("logged");
        QTest::newRow("last to front") << "reorderchilds(P,[C])" << QStringList{"C", "A", "B"} << QString();
        QTest::newRow("all") << "reorderchilds(P,[B,C,A])" << QStringList{"B", "C", "A"} << QString();
        // D is a child of C, not of P. The whole line is refused, so C does not move to the front
        // either.
        QTest::newRow("grandchild") << "reorderchilds(P,[C,D])" << QStringList{"A", "B", "C"}
                                    << "Sceneelement 'D' is not a child of 'P'";
        QTest::newRow("unknown parent") << "reorderchilds(Q,[C])" << QStringList{"A", "B", "C"}
                                        << "Sceneelement 'Q' not found";
    }

    // P gets the children A, B and C, and D sits one level deeper below C for the row that names a
    // grandchild.
    void reorderChilds()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, order);
        QFETCH(QString, logged);
        auto *parent = addTestElement("P");
        addTestElement("A", parent);
        addTestElement("B", parent);
        auto *c = addTestElement("C", parent);
        addTestElement("D", c);
        scenetest::EventRecorder events;
        events.listen(ev::SCENE_ELEMENT_CHILDS_REORDERED);
        testsupport::CapturedLog log;
        QVERIFY_REFUSED_WITH(line, logged);
        QCOMPARE(childNames(parent), order);
        // One event for a reordering that took place, none for a refused one.
        QCOMPARE(events.count(ev::SCENE_ELEMENT_CHILDS_REORDERED), logged.isEmpty() ? 1 : 0);
        if (!logged.isEmpty())
            QVERIFY2(log.sink->contains(logged), qPrintable(logged));
    }

    // The name with a comma must be quoted in the built line, otherwise it would read as two
    // children. The line lists the children in the order they already have, so running it must
    // succeed and change nothing.
    void reorderLineQuotesTheNames()
    {
        auto *parent = addTestElement("Group");
        auto *a = addTestElement("A", parent);
        auto *b = addTestElement("B, C", parent);
        const QString line = qel::commands::scene::ReorderChilds::buildCommand(Handle(parent), {Handle(a), Handle(b)});
        QCOMPARE(line, QString("reorderchilds(Group,[A,\"B, C\"])"));
        QVERIFY(run(line));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(childNames(parent), (QStringList{"A", "B, C"}));
    }
};

QTEST_MAIN(TestRemoveAndRename)
#include "tst_removeandrename.moc"
