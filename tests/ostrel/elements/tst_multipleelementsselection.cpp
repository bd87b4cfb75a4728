/*
 * Checks the temporary node that stands for several selected elements and moves them together. The
 * node keeps a box and a centre over its members, and a transform applied to it is passed on to
 * them as a shift or as a turn about that centre. Most tests start from the same two cubes and
 * compare positions, recorded events or undo results with values worked out by hand. The event and
 * undo managers are shared by the whole process, so a test that changes them has to put them back.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/main/commands/UndoRedoManager.h"
#include "ostrel/elements/MultipleElementsSelection.h"

#include <QtTest>

using namespace scenetest;
using qel::scene::MultipleElementsSelection;
namespace ev = qel::events::scene;

namespace {

const double Pi = std::acos(-1.0);

// The cube is centred on its own origin, so with the default edge of 2 it reaches 1 to each side
// of (x, y, z).
Handle cubeAt(const QString &name, double x, double y, double z, double edge = 2.0)
{
    auto *raw = new TestElement(name);
    raw->setHasBox(true);
    raw->setBox(SceneElement::Box(edge));
    Handle h(raw);
    h->setTransformMatrix(translation(x, y, z));
    return h;
}

// Sets the translation last, so the rotation part of the copied matrix stays as it was.
Matrix placed(const Matrix &rotation, double x, double y, double z)
{
    Matrix m = rotation;
    m.setTranslation(x, y, z);
    return m;
}

// Two cubes of edge 2 at (3, 1, 0) and (7, 1, 0) inside one selection node. Together they span 2
// to 8 in x, which gives the centre (5, 1, 0) and the size (6, 2, 2).
struct Fixture
{
    Fixture() : node(new MultipleElementsSelection()), a(cubeAt("A", 3, 1, 0)), b(cubeAt("B", 7, 1, 0))
    {
        node->addChild(a, false);
        node->addChild(b, false);
    }
    // Runs before the handles are destroyed, so the node lets go of its members while a and b
    // still hold them.
    ~Fixture() { node->clearChilds(); }
    // The cast holds because the constructor always puts a MultipleElementsSelection into node.
    MultipleElementsSelection *selection() { return static_cast<MultipleElementsSelection *>(node.get()); }
    Handle node;
    Handle a;
    Handle b;
};

} // namespace

class TstMultipleElementsSelection : public QObject
{
    Q_OBJECT

private slots:
    void nodeFlags();
    void collectsBoxAndCentre();
    void leavesOutFixedElements();
    void moves_data();
    void moves();
    void vetoedNodeStillMovesMembers();
    void lastMemberRemoved();
    void bracketEvents();
    void undoRestoresWholeSelection();
};

void TstMultipleElementsSelection::nodeFlags()
{
    Handle node(new MultipleElementsSelection());
    QCOMPARE(node->getName(), QString("MultipleElementsSelection"));
    QVERIFY(node->isInternal());
    QVERIFY(node->isTransformable());
    QVERIFY(!node->isReparentable());
    QVERIFY(!node->isSerializable());
    QVERIFY(!node->shouldDrawChilds());
    // This holds for a node without members; nothing has been added here.
    QVERIFY(!node->hasBoundingBox());
}

void TstMultipleElementsSelection::collectsBoxAndCentre()
{
    Fixture f;
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_CHILD_ADDED);
    Handle c = cubeAt("C", 5, 1, 4);
    f.node->addChild(c, false);
    QVERIFY(rec.records.empty()); // child events are off
    // A member does not get the selection as its parent, so being selected leaves its place in the
    // scene alone.
    QVERIFY(!c->getParentSceneElement());

    const SceneElement::Box &box = f.selection()->getSelectionBox();
    // C spans 4 to 6 in x and 3 to 5 in z. The union is 2 to 8, 0 to 2 and -1 to 5, which gives
    // this centre and size.
    QCOMPARE(box.getCenter(), Vector4(5, 1, 2, 1));
    QCOMPARE(box.getSize(), Vector4(6, 2, 6, 0));
    QCOMPARE(f.node->getCenter(), Vector4(5, 1, 2, 1));
    // The node's own box is centred on its local origin because its transform already carries the
    // centre.
    QCOMPARE(f.node->getBoundingBox(false).getCenter(), Vector4(0, 0, 0, 1));
    // Farthest corner from (5, 1, 2): (2, 0, -1) or the like, distance sqrt(9 + 1 + 9).
    QCOMPARE(f.selection()->getSphereRadius(), std::sqrt(19.0));
    // The diameter is the box diagonal, sqrt(36 + 4 + 36), which is twice the radius of sqrt(19).
    QCOMPARE(f.node->getBoundingSphereDiameter(), Vector4(6, 2, 6, 0).length());
}

void TstMultipleElementsSelection::leavesOutFixedElements()
{
    Fixture f;
    auto *fixed = new TestElement("Fixed");
    fixed->setTransformable(false);
    fixed->setHasBox(true);
    // A box this large would dominate the selection's size, so the unchanged (6, 2, 2) shows that
    // it was not counted.
    fixed->setBox(SceneElement::Box(50.0));
    f.node->addChild(Handle(fixed), false);
    QCOMPARE(int(f.node->getChilds().size()), 2);
    QCOMPARE(f.selection()->getSelectionBox().getSize(), Vector4(6, 2, 2, 0));
}

void TstMultipleElementsSelection::moves_data()
{
    QTest::addColumn<Matrix>("delta");
    QTest::addColumn<Matrix>("expectedA");
    QTest::addColumn<Matrix>("expectedB");
    // Members at (3, 1, 0) and (7, 1, 0); the selection centre is (5, 1, 0).
    QTest::newRow("shift") << translation(1, -2, 3) << translation(4, -1, 3) << translation(8, -1, 3);
    // A lies at (-2, 0, 0) from the centre and turns to (0, -2, 0), so it ends at (5, -1, 0); B
    // goes the opposite way to (5, 3, 0). Each member also takes on the rotation itself.
    QTest::newRow("quarter turn about the centre")
        << rotationZ(Pi / 2) << placed(rotationZ(Pi / 2), 5, -1, 0) << placed(rotationZ(Pi / 2), 5, 3, 0);
    // Half a turn makes the two members swap places.
    QTest::newRow("half turn about the centre")
        << rotationZ(Pi) << placed(rotationZ(Pi), 7, 1, 0) << placed(rotationZ(Pi), 3, 1, 0);
}

void TstMultipleElementsSelection::moves()
{
    QFETCH(Matrix, delta);
    QFETCH(Matrix, expectedA);
    QFETCH(Matrix, expectedB);
    Fixture f;
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_STARTING);
    *f.node += delta;
    QVERIFY(fuzzyEqual(*f.a->getTransformMatrix(), expectedA));
    QVERIFY(fuzzyEqual(*f.b->getTransformMatrix(), expectedB));
    // Members get no step of their own.
    QCOMPARE(rec.count(ev::SCENE_ELEMENT_TRANSFORM_STARTING), 1);
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(f.node.get()));
}

void TstMultipleElementsSelection::vetoedNodeStillMovesMembers()
{
    Fixture f;
    // Only the address matters: it is the key under which the handler is registered and later
    // removed.
    int owner = 0;
    qel::main::EventManager::getInstance()->registerEventFunction(
        ev::SCENE_ELEMENT_TRANSFORM_STARTING, [](qel::main::Event *e) { *static_cast<bool *>(e->getData()) = false; },
        &owner);
    *f.node += translation(0, 0, 10);
    // The event manager outlives this test. A handler left behind would go on vetoing transforms
    // in the tests that follow.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&owner);
    // The veto holds for the node alone: its centre stays at z = 0 while the members go to z = 10.
    QCOMPARE(f.node->getCenter(), Vector4(5, 1, 0, 1));
    QVERIFY(fuzzyEqual(*f.a->getTransformMatrix(), translation(3, 1, 10)));
    QVERIFY(fuzzyEqual(*f.b->getTransformMatrix(), translation(7, 1, 10)));
}

void TstMultipleElementsSelection::lastMemberRemoved()
{
    Fixture f;
    f.node->removeChild(f.a);
    QCOMPARE(f.selection()->getSelectionBox().getCenter(), Vector4(7, 1, 0, 1));
    // The radius is now half the diagonal of a single cube of edge 2, which is sqrt(3).
    QCOMPARE(f.selection()->getSphereRadius(), std::sqrt(3.0));
    f.node->removeChild(f.b);
    QVERIFY(f.selection()->getSelectionBox().isEmpty());
    QCOMPARE(f.selection()->getSphereRadius(), 0.0);
    QCOMPARE(f.node->getCenter(), Vector4(0, 0, 0, 1));
    QCOMPARE(f.node->getBoundingBox(false).getSize(), Vector4(0, 0, 0, 0));
}

void TstMultipleElementsSelection::bracketEvents()
{
    Fixture f;
    EventRecorder rec;
    for (auto id : {ev::SCENE_ELEMENT_TRANSFORM_START, ev::SCENE_ELEMENT_MULTIPLE_TRANSFORM_START,
                    ev::SCENE_ELEMENT_TRANSFORM_FINISHED, ev::SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH})
        rec.listen(id);
    // Start and finish bracket a move. Between them the finish reaches A, B and the node in this
    // order, and the event for the whole selection comes last.
    f.node->transformStart(false);
    f.node->transformFinish(nullptr);

    std::vector<qel::events::EventId> ids;
    for (const Record &r : rec.records)
        ids.push_back(r.id);
    QCOMPARE(ids, (std::vector<qel::events::EventId>{ev::SCENE_ELEMENT_TRANSFORM_START,
                                                      ev::SCENE_ELEMENT_MULTIPLE_TRANSFORM_START,
                                                      ev::SCENE_ELEMENT_TRANSFORM_FINISHED,
                                                      ev::SCENE_ELEMENT_TRANSFORM_FINISHED,
                                                      ev::SCENE_ELEMENT_TRANSFORM_FINISHED,
                                                      ev::SCENE_ELEMENT_MULTIPLE_TRANSFORM_FINISH}));
    const void *node = f.node.get();
    QCOMPARE(rec.records[1].data, const_cast<void *>(node));
    QCOMPARE(rec.records[1].sender, node);
    QCOMPARE(rec.records[2].sender, static_cast<const void *>(f.a.get()));
    // A member's finish event has the member as sender and the selection node as data, so a
    // listener can tell that it belongs to a group move.
    QCOMPARE(rec.records[2].data, const_cast<void *>(node));
    QCOMPARE(rec.records[3].sender, static_cast<const void *>(f.b.get()));
    QCOMPARE(rec.records[4].sender, node);
    QVERIFY(!rec.records[5].data);
    QCOMPARE(rec.records[5].sender, node);
}

void TstMultipleElementsSelection::undoRestoresWholeSelection()
{
    Fixture f;
    auto *undo = qel::main::UndoRedoManager::getInstance();
    // Removes steps from earlier tests so that canUndo() below speaks for this move alone.
    undo->clear();
    // Both moves fall into one bracket and form one step: a single undo() takes back the turn and
    // the shift.
    f.node->transformStart(true);
    *f.node += rotationZ(Pi / 2);
    *f.node += translation(0, 0, 5);
    f.node->transformFinish(nullptr);
    QVERIFY(undo->canUndo());

    QVERIFY(undo->undo());
    QVERIFY(fuzzyEqual(*f.a->getTransformMatrix(), translation(3, 1, 0)));
    QVERIFY(fuzzyEqual(*f.b->getTransformMatrix(), translation(7, 1, 0)));
    QVERIFY(fuzzyEqual(*f.node->getTransformMatrix(), translation(5, 1, 0)));

    QVERIFY(undo->redo());
    // The quarter turn takes A to (5, -1, 0) and the shift then raises it to z = 5.
    QVERIFY(fuzzyEqual(*f.a->getTransformMatrix(), placed(rotationZ(Pi / 2), 5, -1, 5)));
    // Empties the shared undo list before the fixture goes away.
    undo->clear();
}

QTEST_GUILESS_MAIN(TstMultipleElementsSelection)
#include "tst_multipleelementsselection.moc"
