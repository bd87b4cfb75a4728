/*
 * Checks the tree of scene elements: adding, moving, ordering, searching and removing children,
 * along with properties, bounding boxes and ray hits of single elements. Changes are observed in
 * two ways, through events recorded from the global EventManager and through observers attached to
 * one element. A parent's child list holds references to its children and a child refers back to
 * its parent, so the tests clear the lists at the end to let the elements be deleted. Recorders
 * are created after the setup steps, so that their records hold just what the tested call sends.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/util/Logger.h"

#include <QtTest>

using namespace scenetest;
namespace ev = qel::events::scene;

class TstSceneElementTree : public QObject
{
    Q_OBJECT

private slots:
    void addChildFiresAddedAndSetsParent();
    void addingPresentChildChangesNothing();
    void reparentingMovesChildAndAnnouncesIt();
    void addChildWithoutParentKeepsFormerParent();
    void childEventsOffChangesSilently();
    void removeChildKeepsChildAliveThroughEvent();
    void clearChildsEmptiesList();
    void modifierFlagFollowsAncestors();
    void reorderChilds_data();
    void reorderChilds();
    void searches_data();
    void searches();
    void findFirstParentOfType();
    void propertyEvents_data();
    void propertyEvents();
    void renameCarriesPreviousName();
    void opacityNotifiesEvenWhenUnchanged();
    void destructorAnnouncesDeletion();
    void scaledBoxWithoutScalingIsTheSameBox();
    void scaledBoxIsComputedAndCached();
    void intersectHitsNearestFace_data();
    void intersectHitsNearestFace();
    void intersectOnNonIntersectableLeavesT();
    void drawHiddenOrBoxed();
};

void TstSceneElementTree::addChildFiresAddedAndSetsParent()
{
    Handle parent(new TestElement("P"));
    Handle child(new TestElement("C"));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_CHILD_ADDED);
    rec.listen(ev::SCENE_ELEMENTS_REPARENTED);

    parent->addChild(child, true);

    QCOMPARE(child->getParentSceneElement(), parent);
    QCOMPARE(int(parent->getChilds().size()), 1);
    // The recorder also listens for reparenting, so a single record shows that a child without a
    // former parent counts as added and not as moved.
    QCOMPARE(int(rec.records.size()), 1);
    QCOMPARE(rec.records[0].id, ev::SCENE_ELEMENT_CHILD_ADDED);
    QCOMPARE(rec.records[0].data, static_cast<void *>(child.get()));
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(parent.get()));
    parent->clearChilds();
}

void TstSceneElementTree::addingPresentChildChangesNothing()
{
    Handle parent(new TestElement("P"));
    Handle child(new TestElement("C"));
    parent->addChild(child, true);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_CHILD_ADDED);
    rec.listen(ev::SCENE_ELEMENT_CHILD_REMOVED);

    parent->addChild(child, true);

    // Asking for a child that is already there neither doubles the entry nor takes it out and puts
    // it in again, which would show as a removed and an added event.
    QCOMPARE(int(parent->getChilds().size()), 1);
    QVERIFY(rec.records.empty());
    parent->clearChilds();
}

void TstSceneElementTree::reparentingMovesChildAndAnnouncesIt()
{
    Handle oldParent(new TestElement("Old"));
    Handle newParent(new TestElement("New"));
    Handle child(new TestElement("C"));
    oldParent->addChild(child, true);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_CHILD_ADDED);
    rec.listen(ev::SCENE_ELEMENT_CHILD_REMOVED);
    rec.listen(ev::SCENE_ELEMENTS_REPARENTED);

    // No removal is asked for: addChild() itself takes the child out of its former parent's list.
    newParent->addChild(child, true);

    QVERIFY(oldParent->getChilds().empty());
    QCOMPARE(child->getParentSceneElement(), newParent);
    QCOMPARE(int(rec.records.size()), 3);
    // The order lets listeners follow the move: the old parent reports the loss, then the new one
    // reports the gain, and the summary comes last, when the tree is consistent again.
    const qel::events::EventId expected[] = {ev::SCENE_ELEMENT_CHILD_REMOVED, ev::SCENE_ELEMENT_CHILD_ADDED,
                                             ev::SCENE_ELEMENTS_REPARENTED};
    const void *senders[] = {oldParent.get(), newParent.get(), newParent.get()};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rec.records[i].id, expected[i]);
        QCOMPARE(rec.records[i].data, static_cast<void *>(child.get()));
        QCOMPARE(rec.records[i].sender, senders[i]);
    }
    newParent->clearChilds();
}

void TstSceneElementTree::addChildWithoutParentKeepsFormerParent()
{
    Handle realParent(new TestElement("Real"));
    Handle collector(new TestElement("Collector"));
    Handle child(new TestElement("C"));
    realParent->addChild(child, true);

    // With false the child is merely listed, so it can stand in two lists at once while its parent
    // link keeps pointing to the real parent.
    collector->addChild(child, false);

    QCOMPARE(child->getParentSceneElement(), realParent);
    QCOMPARE(int(realParent->getChilds().size()), 1);
    QCOMPARE(int(collector->getChilds().size()), 1);
    collector->clearChilds();
    // Clearing a list must reset the link of a child only if it points to the list's owner; here
    // it points elsewhere and has to survive.
    QCOMPARE(child->getParentSceneElement(), realParent);
    realParent->clearChilds();
}

void TstSceneElementTree::childEventsOffChangesSilently()
{
    auto *quiet = new TestElement("Quiet");
    // Turns off the announcements, not the work: the list and the parent link still change, as the
    // last checks show.
    quiet->setChildEvents(false);
    Handle parent(quiet);
    Handle child(new TestElement("C"));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_CHILD_ADDED);
    rec.listen(ev::SCENE_ELEMENT_CHILD_REMOVED);

    parent->addChild(child, true);
    parent->removeChild(child);

    QVERIFY(rec.records.empty());
    QVERIFY(parent->getChilds().empty());
    QVERIFY(!child->getParentSceneElement());
}

void TstSceneElementTree::removeChildKeepsChildAliveThroughEvent()
{
    Handle parent(new TestElement("P"));
    // No Handle is kept here, so the parent's list has the one lasting reference and removal is
    // what deletes the element.
    auto *raw = new TestElement("OnlyInList");
    parent->addChild(raw, true);
    bool aliveDuringEvent = false;
    bool deletedAfter = false;
    // Serves as an owner key through its address; the value is not used.
    int marker = 0;
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(
        ev::SCENE_ELEMENT_CHILD_REMOVED,
        [&](qel::main::Event *e) { aliveDuringEvent = static_cast<SceneElement *>(e->getData())->getName() == "OnlyInList"; },
        &marker);
    events->registerEventFunction(
        ev::SCENE_ELEMENT_DELETED, [&](qel::main::Event *e) { deletedAfter = e->getSender() == raw; }, &marker);

    parent->removeChild(raw);

    // The handlers refer to local variables, so they have to be gone before this function returns.
    events->unregisterAllEventFunctionsOf(&marker);
    QVERIFY(aliveDuringEvent);
    QVERIFY(deletedAfter);
}

void TstSceneElementTree::clearChildsEmptiesList()
{
    Handle parent(new TestElement("P"));
    Handle a(new TestElement("A"));
    Handle b(new TestElement("B"));
    parent->addChild(a, true);
    parent->addChild(b, true);
    parent->clearChilds();
    QVERIFY(parent->getChilds().empty());
    // The children outlive the list through the handles above, so their links must be reset or
    // they would still name a parent that no longer lists them.
    QVERIFY(!a->getParentSceneElement());
    QVERIFY(!b->getParentSceneElement());
}

void TstSceneElementTree::modifierFlagFollowsAncestors()
{
    auto *mod = new TestElement("Modifier");
    mod->setModifier(true);
    Handle modifier(mod);
    Handle middle(new TestElement("Middle"));
    Handle leaf(new TestElement("Leaf"));
    Handle plain(new TestElement("Plain"));
    modifier->addChild(middle, true);
    middle->addChild(leaf, true);

    QVERIFY(middle->m_AParentSceneElementIsAModifier);
    // The leaf is two levels below the modifier, so the flag is passed down through an element
    // that is not a modifier itself.
    QVERIFY(leaf->m_AParentSceneElementIsAModifier);

    plain->addChild(leaf, true);
    // The flag is worked out anew on a move and does not stick: no ancestor in the new place is a
    // modifier.
    QVERIFY(!leaf->m_AParentSceneElementIsAModifier);
    modifier->clearChilds();
    middle->clearChilds();
    plain->clearChilds();
}

void TstSceneElementTree::reorderChilds_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("full reverse") << QStringList{"D", "C", "B", "A"} << QStringList{"D", "C", "B", "A"};
    // Children named in the order come first, and the others follow in their former sequence: C
    // and A lead, then B and D.
    QTest::newRow("partial first") << QStringList{"C", "A"} << QStringList{"C", "A", "B", "D"};
    // "X" is not a child of this parent. It is skipped and must not be added by way of the order
    // list.
    QTest::newRow("non child ignored") << QStringList{"X", "D"} << QStringList{"D", "A", "B", "C"};
    QTest::newRow("empty keeps") << QStringList{} << QStringList{"A", "B", "C", "D"};
}

void TstSceneElementTree::reorderChilds()
{
    QFETCH(QStringList, order);
    QFETCH(QStringList, expected);
    Handle parent(new TestElement("P"));
    Handle stranger(new TestElement("X"));
    QMap<QString, Handle> byName{{"X", stranger}};
    for (const char *name : {"A", "B", "C", "D"}) {
        Handle child(new TestElement(name));
        byName[name] = child;
        parent->addChild(child, true);
    }
    SceneElement::HandleList orderList;
    for (const QString &name : order)
        orderList.push_back(byName[name]);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_CHILDS_REORDERED);
    CountingObserver observer;
    parent->attachObserver(&observer);

    parent->reorderChilds(orderList);

    QStringList got;
    for (const Handle &c : parent->getChilds())
        got << c->getName();
    QCOMPARE(got, expected);
    // Sent for each row, so even an empty order that leaves the sequence as it was is announced
    // once.
    QCOMPARE(rec.count(ev::SCENE_ELEMENT_CHILDS_REORDERED), 1);
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(parent.get()));
    QCOMPARE(int(observer.received.size()), 1);
    QCOMPARE(observer.received[0], reinterpret_cast<void *>(quintptr(SceneElement::PROPERTY)));
    parent->detachObserver(&observer);
    parent->clearChilds();
}

// Tree:  R -> A(T1) -> A1(T2) -> A11(T1)
//          -> B(T2) -> B1(T1)
void TstSceneElementTree::searches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all T1 direct") << "all" << "T1" << false << "A";
    // Results come depth first: A and everything below it precede the branch of B.
    QTest::newRow("all T1 deep") << "all" << "T1" << true << "A,A11,B1";
    QTest::newRow("all T2 deep") << "all" << "T2" << true << "A1,B";
    QTest::newRow("first T2 direct") << "first" << "T2" << false << "B";
    // The search goes down the branch of A before it looks at B, so the deeper A1 wins over B, a
    // direct child. Callers who want the nearest match cannot rely on the recursive form.
    QTest::newRow("first T2 deep") << "first" << "T2" << true << "A1";
    QTest::newRow("first none") << "first" << "T9" << true << "";
    QTest::newRow("name deep") << "name" << "B1" << true << "B1";
    QTest::newRow("name direct misses grandchild") << "name" << "B1" << false << "";
    QTest::newRow("name is case sensitive") << "name" << "b1" << true << "";
    QTest::newRow("type is case sensitive") << "all" << "t1" << true << "";
}

void TstSceneElementTree::searches()
{
    QFETCH(QString, query);
    QFETCH(QString, argument);
    QFETCH(bool, recursive);
    QFETCH(QString, expected);
    Handle root(new TestElement("R", "Root"));
    Handle a(new TestElement("A", "T1")), a1(new TestElement("A1", "T2")), a11(new TestElement("A11", "T1"));
    Handle b(new TestElement("B", "T2")), b1(new TestElement("B1", "T1"));
    root->addChild(a, true);
    a->addChild(a1, true);
    a1->addChild(a11, true);
    root->addChild(b, true);
    b->addChild(b1, true);

    // Each kind of query ends up as a list of names, and finding nothing gives an empty one, so a
    // single comparison serves all rows.
    QStringList names;
    if (query == "all") {
        for (const Handle &h : root->findAllChildsOfType(argument, recursive))
            names << h->getName();
    } else if (query == "first") {
        Handle h = root->findFirstChildOfType(argument, recursive);
        // The cast selects the const overload, which returns a plain pointer; both overloads have
        // to find the same element.
        const SceneElement *c = static_cast<const SceneElement *>(root.get())->findFirstChildOfType(argument, recursive);
        QCOMPARE(static_cast<const SceneElement *>(h.get()), c);
        if (h)
            names << h->getName();
    } else {
        Handle h = root->findChildWithName(argument, recursive);
        if (h)
            names << h->getName();
    }
    QCOMPARE(names.join(','), expected);
    QVERIFY(root->hasAsChild(a11, true));
    QVERIFY(!root->hasAsChild(a11, false));
    // An element does not count as its own descendant, even in a recursive check.
    QVERIFY(!root->hasAsChild(root, true));
    QVERIFY(a1->isChildOf(a));
    // isChildOf() looks at the direct parent alone: A11 lies below A, but through A1.
    QVERIFY(!a11->isChildOf(a));
    for (const Handle &h : {root, a, a1, b})
        h->clearChilds();
}

void TstSceneElementTree::findFirstParentOfType()
{
    Handle top(new TestElement("Top", "Group"));
    Handle mid(new TestElement("Mid", "Group"));
    Handle leaf(new TestElement("Leaf", "Leaf"));
    top->addChild(mid, true);
    mid->addChild(leaf, true);
    // Both ancestors are of the type, and the nearer one has to be returned.
    QCOMPARE(leaf->findFirstParentOfType("Group"), mid);
    QCOMPARE(static_cast<const SceneElement *>(leaf.get())->findFirstParentOfType("Group"),
             static_cast<const SceneElement *>(mid.get()));
    QVERIFY(!leaf->findFirstParentOfType("Other"));
    // The search begins at the parent, so the element's own type "Group" is no match.
    QVERIFY(!top->findFirstParentOfType("Group"));
    top->clearChilds();
    mid->clearChilds();
}

void TstSceneElementTree::propertyEvents_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("value");
    QTest::addColumn<int>("expectedEvents");
    QTest::addColumn<bool>("senderIsElement");
    QTest::newRow("hide") << "visible" << false << 1 << true;
    // A new element is visible and shows no box, so this row and the last one set what is already
    // there and expect silence.
    QTest::newRow("show unchanged") << "visible" << true << 0 << true;
    // The box events are sent without a sender, unlike those for visibility, so listeners have to
    // take the element from the data.
    QTest::newRow("show box") << "box" << true << 1 << false;
    QTest::newRow("hide box unchanged") << "box" << false << 0 << false;
}

void TstSceneElementTree::propertyEvents()
{
    QFETCH(QString, property);
    QFETCH(bool, value);
    QFETCH(int, expectedEvents);
    QFETCH(bool, senderIsElement);
    Handle e(new TestElement("E"));
    EventRecorder rec;
    for (auto id : {ev::SCENE_ELEMENT_SHOWN, ev::SCENE_ELEMENT_HIDDEN, ev::SCENE_ELEMENT_BBOX_SHOWN,
                    ev::SCENE_ELEMENT_BBOX_HIDDEN})
        rec.listen(id);
    CountingObserver observer;
    e->attachObserver(&observer);

    if (property == "visible")
        e->setVisible(value);
    else
        e->showBoundingBox(value);

    QCOMPARE(int(rec.records.size()), expectedEvents);
    // Observers are told exactly as often as events are sent, including not at all for an
    // unchanged value.
    QCOMPARE(int(observer.received.size()), expectedEvents);
    // Without an event there is no record to look at, and reading the first one would be out of
    // range.
    if (expectedEvents) {
        const qel::events::EventId expectedId = property == "visible"
                                                    ? (value ? ev::SCENE_ELEMENT_SHOWN : ev::SCENE_ELEMENT_HIDDEN)
                                                    : (value ? ev::SCENE_ELEMENT_BBOX_SHOWN : ev::SCENE_ELEMENT_BBOX_HIDDEN);
        QCOMPARE(rec.records[0].id, expectedId);
        QCOMPARE(rec.records[0].data, static_cast<void *>(e.get()));
        QCOMPARE(rec.records[0].sender, senderIsElement ? static_cast<const void *>(e.get()) : nullptr);
    }
    e->detachObserver(&observer);
}

void TstSceneElementTree::renameCarriesPreviousName()
{
    Handle e(new TestElement("Before"));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_RENAMED, EventRecorder::Text);
    // Setting the name it already has sends nothing.
    e->setName("Before");
    QCOMPARE(rec.count(ev::SCENE_ELEMENT_RENAMED), 0);
    e->setName("After");
    QCOMPARE(rec.count(ev::SCENE_ELEMENT_RENAMED), 1);
    // The event carries the old name, which is lost otherwise; the new one can be asked from the
    // sender.
    QCOMPARE(rec.records[0].text, QString("Before"));
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(e.get()));
    QCOMPARE(e->getName(), QString("After"));
}

void TstSceneElementTree::opacityNotifiesEvenWhenUnchanged()
{
    Handle e(new TestElement("E"));
    CountingObserver observer;
    e->attachObserver(&observer);
    e->setOpacity(1.0);
    e->setOpacity(0.5);
    // Two calls give two notices, so setOpacity() does not compare with the old value first,
    // unlike setVisible().
    QCOMPARE(int(observer.received.size()), 2);
    QCOMPARE(e->getOpacity(), 0.5);
    e->detachObserver(&observer);
}

void TstSceneElementTree::destructorAnnouncesDeletion()
{
    auto *raw = new TestElement("Doomed");
    Handle child(new TestElement("Child"));
    raw->addChild(child, true);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_BEFORE_DELETED);
    rec.listen(ev::SCENE_ELEMENT_DELETED);
    {
        // Takes over the sole outside ownership, so the element is deleted when this scope closes,
        // provided that no child refers to it any more.
        Handle h(raw);
        raw->removeChild(child.get()); // break the cycle as the scene does
    }
    QCOMPARE(int(rec.records.size()), 2);
    QCOMPARE(rec.records[0].id, ev::SCENE_ELEMENT_BEFORE_DELETED);
    QCOMPARE(rec.records[1].id, ev::SCENE_ELEMENT_DELETED);
    for (const Record &r : rec.records) {
        // The element is gone by now, and its pointer serves as a mere address for comparison.
        QCOMPARE(r.sender, static_cast<const void *>(raw));
        QVERIFY(!r.data);
    }
    // The reference held by the parent's list has been given up, which leaves the test's own
    // handle.
    QCOMPARE(child->getRefCount(), 1);
}

void TstSceneElementTree::scaledBoxWithoutScalingIsTheSameBox()
{
    auto *raw = new TestElement("E");
    raw->setHasBox(true);
    raw->setBox(SceneElement::Box(qel::math::Vector<double, 3>(0, 0, 0), qel::math::Vector<double, 3>(2, 4, 6)));
    Handle e(raw);
    // The factor is set but scaling is not enabled for this element, so asking for the scaled box
    // has to return the plain one of size (2, 4, 6).
    e->setScalingFactor(2.0);
    QCOMPARE(e->getBoundingBox(true).getSize(), e->getBoundingBox(false).getSize());
    QCOMPARE(e->getBoundingBox(true).getCenter(), e->getBoundingBox(false).getCenter());
}

void TstSceneElementTree::scaledBoxIsComputedAndCached()
{
    auto *raw = new TestElement("E");
    raw->setHasScaling(true);
    raw->setHasBox(true);
    raw->setBox(SceneElement::Box(qel::math::Vector<double, 3>(0, 0, 0), qel::math::Vector<double, 3>(2, 4, 6)));
    Handle e(raw);
    e->setScalingFactor(2.0);
    const SceneElement::Box scaled = e->getBoundingBox(true);
    // Scaling is done about the local origin and not about the middle of the box: the centre goes
    // from (1, 2, 3) to (2, 4, 6) and the size from (2, 4, 6) to (4, 8, 12).
    QCOMPARE(scaled.getCenter(), Vector4(2, 4, 6, 1));
    QCOMPARE(scaled.getSize(), Vector4(4, 8, 12, 0));
    // Corner 0 is the one with the largest coordinates: centre plus half the size, so (2, 4, 6) +
    // (2, 4, 6). Positions carry 1 as their fourth value and sizes carry 0.
    QCOMPARE(scaled.getCorner(0), Vector4(4, 8, 12, 1));
    // The diameter is the diagonal of the scaled box: the root of 16 + 64 + 144, about 14.97.
    QCOMPARE(e->getBoundingSphereDiameter(), Vector4(4, 8, 12, 0).length());
    // Unscaled box untouched.
    QCOMPARE(e->getBoundingBox(false).getSize(), Vector4(2, 4, 6, 0));
}

void TstSceneElementTree::intersectHitsNearestFace_data()
{
    QTest::addColumn<Vector4>("from");
    QTest::addColumn<Vector4>("to");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<double>("t");
    // Cube of edge 2 at (5, 0, 0): faces at x = 4 and x = 6, y and z at -1 and 1.
    QTest::newRow("along +x enters at x=4") << Vector4(0, 0, 0, 1) << Vector4(1, 0, 0, 1) << true << 4.0;
    QTest::newRow("along -x from beyond enters at x=6") << Vector4(10, 0, 0, 1) << Vector4(9, 0, 0, 1) << true << 4.0;
    // The result counts in steps from the first point to the second, not in units of length: 9
    // units down to the face at z = 1, with a step of 2, give 4.5.
    QTest::newRow("down -z enters at top") << Vector4(5, 0.2, 10, 1) << Vector4(5, 0.2, 8, 1) << true << 4.5;
    QTest::newRow("up +y enters at y=-1") << Vector4(5.3, -3, 0.1, 1) << Vector4(5.3, -2, 0.1, 1) << true << 2.0;
    QTest::newRow("passes beside") << Vector4(0, 3, 0, 1) << Vector4(1, 3, 0, 1) << false << 0.0;
    // The line through both points does meet the cube, but behind the start, and that is no hit.
    QTest::newRow("points away") << Vector4(0, 0, 0, 1) << Vector4(-1, 0, 0, 1) << false << 0.0;
    // From inside there is no entry ahead, so the face at x = 6 where the ray leaves is reported.
    QTest::newRow("from inside hits exit") << Vector4(5, 0, 0, 1) << Vector4(6, 0, 0, 1) << true << 1.0;
}

void TstSceneElementTree::intersectHitsNearestFace()
{
    QFETCH(Vector4, from);
    QFETCH(Vector4, to);
    QFETCH(bool, hit);
    QFETCH(double, t);
    auto *raw = new TestElement("Box");
    raw->setIntersectable(true);
    raw->setHasBox(true);
    // The box is a cube around the local origin; the transform set below moves it to x = 5, so the
    // points passed to intersect() are in the outer coordinates and not the element's own.
    raw->setBox(SceneElement::Box(2.0));
    Handle e(raw);
    e->setTransformMatrix(translation(5, 0, 0));
    double got = -1.0;
    QCOMPARE(e->intersect(from, to, &got), hit);
    // The distance is compared for hits alone; the 0.0 in the rows that miss is a filler.
    if (hit)
        QVERIFY2(std::abs(got - t) < 1e-5, qPrintable(QString::number(got)));
}

void TstSceneElementTree::intersectOnNonIntersectableLeavesT()
{
    auto *raw = new TestElement("Box");
    raw->setHasBox(true);
    raw->setBox(SceneElement::Box(2.0));
    Handle e(raw);
    double t = 123.0;
    // This ray would meet the cube at x = -1 after 0.8 of its step, so the refusal comes from the
    // element not being intersectable, and the caller's value must stay untouched.
    QVERIFY(!e->intersect(Vector4(-5, 0, 0, 1), Vector4(0, 0, 0, 1), &t));
    QCOMPARE(t, 123.0);
}

void TstSceneElementTree::drawHiddenOrBoxed()
{
    qel::log::Logger::getInstance();
    auto *raw = new TestElement("Drawn");
    Handle e(raw);
    e->setVisible(false);
    // Asking for the box must not bring a hidden element back: draw() still may not reach the
    // element's own drawing code.
    e->showBoundingBox(true);
    e->draw();
    QCOMPARE(raw->drawCalls, 0);
}

QTEST_GUILESS_MAIN(TstSceneElementTree)
#include "tst_sceneelementtree.moc"
