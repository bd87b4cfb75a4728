/*
 * Checks how a scene keeps its element list, tree, names, focus, selection, scaling and change
 * flags in step. Each test builds its own Scene, changes it through its public calls or through a
 * fired event, and compares the state with what an EventRecorder, an observer or a captured log
 * received. The event manager is shared by the whole process, which is how select() reaches a
 * scene it is not given. Recorders are mostly started after the setup, so that the counts cover
 * just the step under test. A new scene already lists two elements, the root and the selection
 * node, and many expected sizes include them.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/util/Logger.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/elements/SceneCoordinateSystem.h"
#include "ostrel/scene/SceneSlotElement.h"
#include "tests/CapturedLog.h"
#include "tests/Meeting.h"

#include <QtTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

using namespace scenetest;
using qel::scene::Scene;
using ScenePtr = qel::util::VyrPointer<Scene>;
namespace ev = qel::events::scene;

namespace {

using testsupport::CapturedLog;

// Test element that takes part in the slot numbering. It reports its slot as occupied at all
// times, so whether it gets a number depends on the scene alone; the number is read back through
// the inherited getSlotNumber().
class SlotElement : public TestElement, public qel::scene::SceneSlotElement
{
public:
    SlotElement(const QString &name, SlotKind kind) : TestElement(name), m_Kind(kind) {}
    SlotKind getSlotKind() const override { return m_Kind; }
    bool occupiesSlot() const override { return true; }

private:
    SlotKind m_Kind;
};

// Builds an element that counts for the global scaling. The box is a cube, so its diagonal is edge
// * sqrt(3): an edge of 4.0 gives about 6.93, and a factor of 100 / 6.93, about 14.43.
Handle makeScaled(const QString &name, double edge)
{
    auto *raw = new TestElement(name, "Model");
    raw->setHasScaling(true);
    raw->setHasBox(true);
    raw->setBox(SceneElement::Box(edge));
    return Handle(raw);
}

QStringList names(const SceneElement::HandleList &list)
{
    QStringList out;
    for (const Handle &h : list)
        out << h->getName();
    return out;
}

// Selects elements the way a sender outside the scene would, by event. The event data is a
// non-const pointer, hence the copy; it lives on this stack frame, so receivers must be done with
// it when fireEvent returns.
void select(const SceneElement::HandleList &list)
{
    SceneElement::HandleList copy = list;
    qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENTS_SELECTION, &copy, nullptr);
}

} // namespace

class TstScene : public QObject
{
    Q_OBJECT

private slots:
    void newSceneHoldsRootAndSelectionNode();
    void addingTwiceChangesNothingAndFreesLock();
    void uniqueNames_data();
    void uniqueNames();
    void addTakesDirectChildrenOnly();
    void addInformsObserversWithRecord();
    void twoThreadsChangesAreToldEachWithItsOwnCause();
    void removeOrderAndFocus();
    void removeRootOrSelectionOnlyLogs();
    void removeSubNodesOfType();
    void slotNumbers_data();
    void slotNumbers();
    void setFocusAnnouncesAndMovesFocus();
    void setFocusRefusals();
    void selectionEvent_data();
    void selectionEvent();
    void removedMemberLeavesMultipleSelection();
    void measuring();
    void globalScaling();
    void selectionModes();
    void initHooks();
    void setRootNodeRebuildsScene();
    void setRootNodeRefusesOtherKinds();
    void cleanSceneKeepsRootAndSelection();
    void reorderFollowsIntoElementList();
    void reorderOfRootLogsAndKeepsOrder();
    void selectedPoints();
    void elementMovesMarkSceneChanged_data();
    void elementMovesMarkSceneChanged();
    void dumpTreeWritesListAndTree();
};

void TstScene::newSceneHoldsRootAndSelectionNode()
{
    ScenePtr scene(new Scene());
    // Changed and clean are separate states: a fresh scene reports both at once, clean because it
    // holds nothing but its two fixed nodes.
    QVERIFY(scene->isChanged());
    QVERIFY(scene->isClean());
    QCOMPARE(int(scene->getElementList().size()), 2);
    QCOMPARE(scene->getRootNode()->getTypeName(), QString("Coordinatesystem"));
    QCOMPARE(scene->getSelectionNode()->getTypeName(), QString("MultipleElementsSelection"));
    QCOMPARE(scene->getSelectionNode()->getParentSceneElement(), scene->getRootNode());
    QVERIFY(!scene->getRootNode()->isTransformable());
    QCOMPARE(scene->getGlobalScalingFactor(), 1.0);
    QCOMPARE(scene->getMeasuring(), 1.0);
    QCOMPARE(int(scene->getScaleMode()), 1);
}

// The second add must leave no trace: one event, and a list of three (root, selection node, E). An
// element without a parent is hung under the root. Both ways out of addElement, the normal one and
// the early one for a known element, have to give the lock back.
void TstScene::addingTwiceChangesNothingAndFreesLock()
{
    ScenePtr scene(new Scene());
    Handle e(new TestElement("E"));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_ADDED);
    scene->addElement(e);
    scene->addElement(e);
    QCOMPARE(rec.count(ev::SCENE_ELEMENT_ADDED), 1);
    QCOMPARE(int(scene->getElementList().size()), 3);
    QCOMPARE(e->getParentSceneElement(), scene->getRootNode());
    QCOMPARE(rec.records[0].data, static_cast<void *>(e.get()));
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(scene.get()));
    bool lockedElsewhere = false;
    // The lock is tried from a second thread because a recursive lock would let its own thread in
    // again and hide that it is still held.
    std::thread other([&] {
        lockedElsewhere = scene->tryLock();
        if (lockedElsewhere)
            scene->unlock();
    });
    other.join();
    QVERIFY(lockedElsewhere);
}

// A taken name gets "_n" appended, with the lowest free n from 1 up. The suffix goes on the whole
// requested name, so a taken "M_1" turns into "M_1_1" and not "M_2". Comparison is case sensitive,
// and the root's own name counts as taken.
void TstScene::uniqueNames_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{"A"} << "B" << "B";
    QTest::newRow("taken") << QStringList{"M"} << "M" << "M_1";
    QTest::newRow("taken twice") << QStringList{"M", "M_1"} << "M" << "M_2";
    QTest::newRow("gap is reused") << QStringList{"M", "M_2"} << "M" << "M_1";
    QTest::newRow("suffix only") << QStringList{"M_1"} << "M" << "M";
    QTest::newRow("suffixed base") << QStringList{"M_1"} << "M_1" << "M_1_1";
    QTest::newRow("case differs") << QStringList{"m"} << "M" << "M";
    QTest::newRow("root name") << QStringList{} << "Coordinatesystem" << "Coordinatesystem_1";
}

void TstScene::uniqueNames()
{
    QFETCH(QStringList, present);
    QFETCH(QString, added);
    QFETCH(QString, expected);
    ScenePtr scene(new Scene());
    for (const QString &name : present)
        scene->addElement(Handle(new TestElement(name)));
    Handle e(new TestElement(added));
    scene->addElement(e);
    QCOMPARE(e->getName(), expected);
    // The name must be findable under its final form, which for a renamed element differs from the
    // one it was created with.
    QVERIFY(!scene->isNameAvailable(expected));
    QCOMPARE(scene->getSceneElement(expected), e);
}

// Adding an element also enters its direct children, announced after it, but goes no deeper: Grand
// stays out of the list although it hangs in the same tree. setRootNode() differs here and enters
// the whole tree.
void TstScene::addTakesDirectChildrenOnly()
{
    ScenePtr scene(new Scene());
    Handle parent(new TestElement("Parent")), child(new TestElement("Child")), grand(new TestElement("Grand"));
    parent->addChild(child, true);
    child->addChild(grand, true);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_ADDED);

    scene->addElement(parent);
    QVERIFY(scene->isExisting(parent));
    QVERIFY(scene->isExisting(child));
    QVERIFY(!scene->isExisting(grand));
    QCOMPARE(int(rec.records.size()), 2);
    QCOMPARE(rec.records[0].data, static_cast<void *>(parent.get()));
    QCOMPARE(rec.records[1].data, static_cast<void *>(child.get()));

    // Grand already has a parent, so adding it later must list it without moving it under the
    // root.
    scene->addElement(grand);
    QVERIFY(scene->isExisting(grand));
    QCOMPARE(grand->getParentSceneElement(), child);
}

// Three changes give three observer calls but two records. Adding comes with cause 1 and action 0,
// the opacity change with cause 2 and no record, removing with cause 1 and action 1.
void TstScene::addInformsObserversWithRecord()
{
    ScenePtr scene(new Scene());
    struct Observer : qel::util::VyrObserver
    {
        // The data pointer is null for a change inside an element, so it has to be tested before
        // it is read as a SceneChange.
        void update(qel::util::VyrObservedClass *o, void *data) override
        {
            auto *s = static_cast<Scene *>(o);
            causes.push_back(s->getChangeCause());
            if (data) {
                auto *c = static_cast<qel::scene::SceneChange *>(data);
                actions.push_back(c->action);
                elements.push_back(c->element);
            }
        }
        std::vector<int> causes, actions;
        std::vector<SceneElement *> elements;
    } observer;
    scene->attachObserver(&observer);
    Handle e(new TestElement("E"));
    scene->addElement(e);
    e->setOpacity(0.5);
    scene->removeElement(e);
    scene->detachObserver(&observer);

    QCOMPARE(observer.actions, (std::vector<int>{0, 1}));
    QCOMPARE(observer.elements, (std::vector<SceneElement *>{e.get(), e.get()}));
    QCOMPARE(observer.causes, (std::vector<int>{1, 2, 1}));
    // The cause holds just while observers are being told; outside a notification it reads 0.
    QCOMPARE(scene->getChangeCause(), 0);
}

// One thread removes an element (a structure change) while another changes an element
// (an element change); the two notifications overlap. Each observer call sees the cause of
// the change it is told, never the other thread's.
void TstScene::twoThreadsChangesAreToldEachWithItsOwnCause()
{
    ScenePtr scene(new Scene());
    Handle changed(new TestElement("changed"));
    Handle removed(new TestElement("removed"));
    scene->addElement(changed);
    scene->addElement(removed);
    // Tells update() which thread it runs on. Being thread_local it is also static, which lets the
    // local struct use it; a local class cannot reach automatic variables of the enclosing
    // function.
    static thread_local bool t_ChangingThread = false;
    struct Observer : qel::util::VyrObserver
    {
        testsupport::Meeting overlap{2};
        // The two "waited" flags make each side stop at the meeting once. Without them a second
        // call from the changing thread would wait for a partner that has already gone on. met
        // turns false for good as soon as one arrival reports failure.
        std::atomic<bool> changerWaited{false}, removerWaited{false}, met{true};
        std::mutex mutex;
        // Per call: from the changing thread, with a record, the cause seen.
        std::vector<std::tuple<bool, bool, int>> calls;
        void update(qel::util::VyrObservedClass *o, void *data) override
        {
            // The changing thread's first call and the structure change wait for each other.
            if ((t_ChangingThread && !changerWaited.exchange(true)) || (data && !removerWaited.exchange(true)))
                met = overlap.arriveAndWait() && met;
            // Read after the meeting, when both notifications are under way. A single cause shared
            // by both threads would show up here as the wrong value for one of them.
            const int cause = static_cast<Scene *>(o)->getChangeCause();
            // Both threads append to calls. The mutex is taken after the meeting, because a thread
            // that held it while waiting would keep the other from arriving if the lock covered
            // the whole call.
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(t_ChangingThread, data != nullptr, cause);
        }
    } observer;
    scene->attachObserver(&observer);
    std::thread changer([&] {
        t_ChangingThread = true;
        changed->setOpacity(0.5);
    });
    scene->removeElement(removed);
    // The thread must have ended before the observer is detached and calls is read without the
    // mutex; the observer is a local object that both threads use.
    changer.join();
    scene->detachObserver(&observer);

    // Without a real overlap the checks below would prove nothing, so a failed meeting fails the
    // test.
    QVERIFY(observer.met);
    bool sawStructure = false, sawChange = false;
    for (const auto &call : observer.calls) {
        bool fromChanger = false, withRecord = false;
        int cause = 0;
        std::tie(fromChanger, withRecord, cause) = call;
        // A call with a record must show the structure cause, a call from the changing thread the
        // element cause. Calls from the main thread without a record are let through unchecked.
        if (withRecord) {
            QCOMPARE(cause, int(Scene::STRUCTURE_CHANGED));
            sawStructure = true;
        }
        if (fromChanger) {
            QCOMPARE(cause, int(Scene::ELEMENT_CHANGED));
            sawChange = true;
        }
    }
    QVERIFY(sawStructure && sawChange);
    QCOMPARE(scene->getChangeCause(), 0);
}

// Removing a focused parent goes from the bottom up: the child is announced as removed, then the
// focus is given up with an event whose data is null, and the parent's own removal comes last.
// Listeners therefore never see the removed parent as the focused node.
void TstScene::removeOrderAndFocus()
{
    ScenePtr scene(new Scene());
    Handle parent(new TestElement("Parent")), child(new TestElement("Child"));
    parent->addChild(child, true);
    scene->addElement(parent);
    scene->setFocus(parent);
    QCOMPARE(scene->getFocusedNode(), parent);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_REMOVED);
    rec.listen(ev::SCENE_ELEMENT_FOCUSED);

    scene->removeElement(parent);

    QCOMPARE(int(rec.records.size()), 3);
    QCOMPARE(rec.records[0].id, ev::SCENE_ELEMENT_REMOVED);
    QCOMPARE(rec.records[0].data, static_cast<void *>(child.get()));
    QCOMPARE(rec.records[1].id, ev::SCENE_ELEMENT_FOCUSED);
    QVERIFY(!rec.records[1].data);
    QCOMPARE(rec.records[2].id, ev::SCENE_ELEMENT_REMOVED);
    QCOMPARE(rec.records[2].data, static_cast<void *>(parent.get()));
    QVERIFY(!scene->getFocusedNode());
    QVERIFY(!parent->isFocused());
    QVERIFY(scene->getSelectedElements().empty());
    // The removed elements are taken apart as well: the parent has neither a parent nor children
    // left, though the handles here keep both objects alive.
    QVERIFY(!parent->getParentSceneElement());
    QVERIFY(parent->getChilds().empty());
    QCOMPARE(int(scene->getElementList().size()), 2);
}

// The two fixed nodes are refused with a warning, and the list keeps its size of two.
void TstScene::removeRootOrSelectionOnlyLogs()
{
    CapturedLog log;
    ScenePtr scene(new Scene());
    scene->removeElement(scene->getRootNode());
    scene->removeElement(scene->getSelectionNode());
    QCOMPARE(int(scene->getElementList().size()), 2);
    QVERIFY(log.sink->contains("You aren't allowed to remove the root node!", qel::log::Warning));
    QVERIFY(log.sink->contains("You aren't allowed to remove the selection node!", qel::log::Warning));
}

void TstScene::removeSubNodesOfType()
{
    ScenePtr scene(new Scene());
    Handle parent(new TestElement("Parent"));
    scene->addElement(parent);
    // The type serves as name too, so the scene renames the second "Line" to "Line_1"; the removal
    // has to go by type to catch both. The plane between them checks that a child of another type
    // is passed over.
    for (const char *type : {"Line", "Plane", "Line"}) {
        Handle child(new TestElement(type, type));
        parent->addChild(child, true);
        scene->addElement(child);
    }
    scene->removeElementSubNodesOfType(parent, "Line");
    QCOMPARE(names(parent->getChilds()), QStringList{"Plane"});
    QCOMPARE(int(scene->getSceneElementsOfType("Line").size()), 0);
    QCOMPARE(int(scene->getSceneElementsOfType("Plane").size()), 1);
}

// The capacity is the count of numbers the scene hands out per kind: 0 to 5 for clipping planes, 0
// to 6 for light sources.
void TstScene::slotNumbers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("capacity");
    QTest::newRow("clipping planes") << int(qel::scene::SceneSlotElement::CLIPPING_PLANE_SLOT) << 6;
    QTest::newRow("light sources") << int(qel::scene::SceneSlotElement::LIGHT_SOURCE_SLOT) << 7;
}

// Adds one element more than there are numbers. The first ones get 0, 1, 2 and so on in order of
// adding; the surplus one is accepted into the scene but gets -1.
void TstScene::slotNumbers()
{
    QFETCH(int, kind);
    QFETCH(int, capacity);
    ScenePtr scene(new Scene());
    const auto slotKind = qel::scene::SceneSlotElement::SlotKind(kind);
    std::vector<SlotElement *> elements;
    for (int i = 0; i <= capacity; ++i) {
        auto *e = new SlotElement("Slot", slotKind);
        scene->addElement(Handle(e));
        elements.push_back(e);
    }
    for (int i = 0; i < capacity; ++i)
        QCOMPARE(elements[i]->getSlotNumber(), i);
    QCOMPARE(elements[capacity]->getSlotNumber(), -1);

    // Number 2 becomes free and goes to the next element added, not to the surplus one that is
    // still without a number. After that the scene is full again, so the search for a free number
    // gives -1. The raw pointer at index 2 is not read again after this line.
    scene->removeElement(Handle(elements[2]));
    auto *again = new SlotElement("Again", slotKind);
    scene->addElement(Handle(again));
    QCOMPARE(again->getSlotNumber(), 2);
    const int freeNumber = slotKind == qel::scene::SceneSlotElement::CLIPPING_PLANE_SLOT
                               ? scene->findFreeClippingPlaneNumber()
                               : scene->findFreeLightSourceNumber();
    QCOMPARE(freeNumber, -1);
}

// Focusing A a second time is silent, and the move to B is told by one event that names B, with no
// separate event for A losing it. The selected elements follow the focus and hold B alone.
void TstScene::setFocusAnnouncesAndMovesFocus()
{
    ScenePtr scene(new Scene());
    Handle a(new TestElement("A")), b(new TestElement("B"));
    scene->addElement(a);
    scene->addElement(b);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_FOCUSED);

    scene->setFocus(a);
    scene->setFocus(a);
    scene->setFocus(b);

    QCOMPARE(rec.count(ev::SCENE_ELEMENT_FOCUSED), 2);
    QCOMPARE(rec.records[1].data, static_cast<void *>(b.get()));
    QCOMPARE(rec.records[1].sender, static_cast<const void *>(scene.get()));
    QCOMPARE(scene->getFocusedNode(), b);
    QVERIFY(b->isFocused());
    QVERIFY(!a->isFocused());
    QCOMPARE(names(scene->getSelectedElements()), QStringList{"B"});
    QVERIFY(scene->isElementSelected(b));
}

void TstScene::setFocusRefusals()
{
    CapturedLog log;
    ScenePtr scene(new Scene());
    auto *raw = new TestElement("Stubborn");
    raw->setFocusable(false);
    Handle stubborn(raw);
    Handle outsider(new TestElement("Outsider"));
    scene->addElement(stubborn);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_FOCUSED);

    // The cast gives the null a definite pointer type for the call. Null is logged as an error and
    // an unfocusable element as a warning; for the element outside the scene just the missing
    // focus event is checked.
    scene->setFocus(static_cast<SceneElement *>(nullptr));
    scene->setFocus(stubborn);
    scene->setFocus(outsider);

    QVERIFY(rec.records.empty());
    QVERIFY(log.sink->contains("Scene::setFocus: element is NULL", qel::log::Error));
    QVERIFY(log.sink->contains("Scene::setFocus: Element 'Stubborn' is not focusable!", qel::log::Warning));
}

void TstScene::selectionEvent_data()
{
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QStringList>("members");
    // One selected element takes the focus itself and the selection node stays empty. From two on,
    // the selection node takes the focus and the elements become its members.
    QTest::newRow("nothing") << QStringList{} << "" << QStringList{};
    QTest::newRow("one") << QStringList{"A"} << "A" << QStringList{};
    QTest::newRow("two") << QStringList{"A", "B"} << "MultipleElementsSelection" << QStringList{"A", "B"};
    // An element that cannot be transformed is kept out of the members but still counts as
    // selected, so getSelectedElements() gives all three names.
    QTest::newRow("fixed one left out") << QStringList{"A", "Fixed", "B"} << "MultipleElementsSelection"
                                        << QStringList{"A", "B"};
}

void TstScene::selectionEvent()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, focused);
    QFETCH(QStringList, members);
    ScenePtr scene(new Scene());
    auto *fixed = new TestElement("Fixed");
    fixed->setTransformable(false);
    scene->addElement(Handle(fixed));
    scene->addElement(Handle(new TestElement("A")));
    scene->addElement(Handle(new TestElement("B")));
    // B starts with the focus, so every row has something to change: the empty selection must take
    // the focus away, and the multiple selection must move it from B to the selection node. Each
    // is told by exactly one event.
    scene->setFocus(scene->getSceneElement("B"));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_FOCUSED);

    SceneElement::HandleList list;
    for (const QString &name : selected)
        list.push_back(scene->getSceneElement(name));
    select(list);

    QCOMPARE(rec.count(ev::SCENE_ELEMENT_FOCUSED), 1);
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(scene.get()));
    QCOMPARE(rec.records[0].data, static_cast<void *>(scene->getFocusedNode().get()));
    // With nothing focused this compares a null QString with "", which Qt treats as equal.
    QCOMPARE(scene->getFocusedNode() ? scene->getFocusedNode()->getName() : QString(), focused);
    QCOMPARE(names(scene->getSelectionNode()->getChilds()), members);
    QCOMPARE(names(scene->getSelectedElements()), selected);
    // Members stay under their real parent.
    for (const Handle &member : scene->getSelectionNode()->getChilds())
        QCOMPARE(member->getParentSceneElement(), scene->getRootNode());
    // Counts the focus flags on the elements themselves, to catch one left behind on B. The
    // selection node is in the element list, so it is counted when it holds the focus.
    int focusedCount = 0;
    for (const Handle &e : scene->getElementList())
        focusedCount += e->isFocused() ? 1 : 0;
    QCOMPARE(focusedCount, focused.isEmpty() ? 0 : 1);
}

// Removing one of three members takes it out of the selection node and the selected elements. Two
// members are left, so the focus stays on the selection node.
void TstScene::removedMemberLeavesMultipleSelection()
{
    ScenePtr scene(new Scene());
    Handle a(new TestElement("A")), b(new TestElement("B")), c(new TestElement("C"));
    for (const Handle &h : {a, b, c})
        scene->addElement(h);
    select({a, b, c});
    scene->removeElement(b);
    QCOMPARE(names(scene->getSelectionNode()->getChilds()), (QStringList{"A", "C"}));
    QCOMPARE(names(scene->getSelectedElements()), (QStringList{"A", "C"}));
    QCOMPARE(scene->getFocusedNode(), scene->getSelectionNode());
}

void TstScene::measuring()
{
    CapturedLog log;
    ScenePtr scene(new Scene());
    // A new scene starts as changed; the flag is cleared so that the refused values below can be
    // seen to leave it alone.
    scene->setChanged(false);
    EventRecorder rec;
    rec.listen(ev::SCENE_MEASURING_CHANGED, EventRecorder::Number);

    scene->setMeasuring(0.0);
    // A value this close to zero is refused like zero itself: the measuring stays 1.0, no event is
    // fired and the scene is not marked as changed.
    scene->setMeasuring(1e-13);
    QCOMPARE(scene->getMeasuring(), 1.0);
    QVERIFY(rec.records.empty());
    QVERIFY(log.sink->contains("Measuring cannot be 0.0", qel::log::Warning));
    QVERIFY(!scene->isChanged());

    scene->setMeasuring(2.5);
    QCOMPARE(scene->getMeasuring(), 2.5);
    QCOMPARE(rec.count(ev::SCENE_MEASURING_CHANGED), 1);
    QCOMPARE(rec.records[0].number, 2.5);
    QVERIFY(scene->isChanged());
}

void TstScene::globalScaling()
{
    ScenePtr scene(new Scene());
    EventRecorder rec;
    rec.listen(ev::SCENE_GLOBALSCALING_CHANGED, EventRecorder::Number);

    // An element without scaling does not count: the factor stays 1.0 and no event is fired.
    scene->addElement(Handle(new TestElement("Plain")));
    QCOMPARE(scene->getGlobalScalingFactor(), 1.0);
    QVERIFY(rec.records.empty());

    Handle small = makeScaled("Small", 1.0); // diagonal sqrt(3)
    Handle big = makeScaled("Big", 4.0);     // diagonal 4 sqrt(3)
    scene->addElement(small);
    scene->addElement(big);
    // The factor brings the deciding diagonal to 100. By default the largest box decides, so Big
    // gives about 14.43, and Small is given the same factor. With SCALE_SMALLEST the diagonal of
    // Small decides, which gives about 57.74 for both.
    const double largest = 100.0 / (4.0 * std::sqrt(3.0));
    QCOMPARE(scene->getGlobalScalingFactor(), largest);
    QCOMPARE(small->getScalingFactor(), largest);
    QCOMPARE(rec.records.back().number, largest);

    scene->setScaleMode(Scene::SCALE_SMALLEST);
    QCOMPARE(scene->getGlobalScalingFactor(), 100.0 / std::sqrt(3.0));
    QCOMPARE(big->getScalingFactor(), 100.0 / std::sqrt(3.0));

    rec.clear();
    // Forcing the value already in use is silent.
    scene->forceScaleFactor(scene->getGlobalScalingFactor());
    QVERIFY(rec.records.empty());
    scene->forceScaleFactor(3.0);
    QCOMPARE(rec.records.back().number, 3.0);
    // A forced factor is stored and announced but not handed to the elements; Big keeps the 57.74
    // from before.
    QCOMPARE(big->getScalingFactor(), 100.0 / std::sqrt(3.0));

    // The mode is switched back first because with SCALE_SMALLEST the result would be the same
    // with or without Big. With SCALE_LARGEST it must rise from 14.43 to 57.74 once Small is the
    // last scaled element.
    scene->setScaleMode(Scene::SCALE_LARGEST);
    scene->removeElement(big);
    QCOMPARE(scene->getGlobalScalingFactor(), 100.0 / std::sqrt(3.0));
}

void TstScene::selectionModes()
{
    CapturedLog log;
    ScenePtr scene(new Scene());
    const quint32 face = scene->registerSelectionMode("selectface", Scene::SELECTION_FACE);
    const quint32 point = scene->registerSelectionMode("selectpoint", Scene::SELECTION_POINT);
    // 0 must not be handed out as an id, since switching to 0 turns the selection mode off.
    QVERIFY(face != 0 && point != 0 && face != point);

    scene->switchSelectionMode(face);
    QCOMPARE(scene->getCurrentSelectionCommand(), QString("selectface"));
    QCOMPARE(scene->getCurrentSelectionType(), Scene::SELECTION_FACE);

    // Finds an id that was not registered. With ids 1 and 2, for example, the loop ends at 3.
    // Switching to it must log an error and keep the current mode.
    quint32 unknown = 1;
    while (unknown == face || unknown == point)
        ++unknown;
    scene->switchSelectionMode(unknown);
    QVERIFY(log.sink->contains("Selection mode is not registered!", qel::log::Error));
    QCOMPARE(scene->getCurrentSelectionCommand(), QString("selectface"));

    scene->switchSelectionMode(0);
    QCOMPARE(scene->getCurrentSelectionCommand(), QString());
    QCOMPARE(scene->getCurrentSelectionType(), Scene::SELECTION_NONE);
}

// For one element the hooks run in a fixed order: by type before the add, then by name, then by
// type. Names are matched in their final form, so the second element, renamed to Target_1, sets
// off the type hooks alone, and the third, renamed and of another type, sets off none.
void TstScene::initHooks()
{
    ScenePtr scene(new Scene());
    QStringList calls;
    int user = 7;
    // Both flags start with the opposite of what is expected, so a hook that never runs fails the
    // test too.
    bool foundByNameBeforeAdd = false;
    bool inListBeforeAdd = true;
    scene->registerInitFunctionForElementName(
        "Target", [&](SceneElement *e, void *u) { calls << "name:" + e->getName() + (u == &user ? "+" : "-"); }, &user);
    scene->registerInitFunctionForElementType("Kind", [&](SceneElement *e, void *) { calls << "type:" + e->getName(); },
                                              nullptr);
    scene->registerInitFunctionForElementTypeBeforeAdd(
        "Kind",
        [&](SceneElement *e, void *) {
            // At this point the name is already made unique and the element can be found by it,
            // but it is not in the element list yet. The flags keep the result of the last call,
            // the one for Target_1.
            calls << "before:" + e->getName();
            foundByNameBeforeAdd = scene->getSceneElement(e->getName()).get() == e;
            inListBeforeAdd = scene->isExisting(e);
        },
        nullptr);

    scene->addElement(Handle(new TestElement("Target", "Kind")));
    scene->addElement(Handle(new TestElement("Target", "Kind"))); // becomes Target_1
    scene->addElement(Handle(new TestElement("Target", "Other")));

    QCOMPARE(calls, (QStringList{"before:Target", "name:Target+", "type:Target", "before:Target_1", "type:Target_1"}));
    QVERIFY(foundByNameBeforeAdd);
    QVERIFY(!inListBeforeAdd);
}

void TstScene::setRootNodeRebuildsScene()
{
    ScenePtr scene(new Scene());
    scene->addElement(Handle(new TestElement("Old")));
    Handle root(new qel::scene::SceneCoordinateSystem());
    // Two nodes share a name on purpose, and late is called "Deep" like a node of the tree, so
    // that keeping names in the tree and renaming outside it can be told apart.
    Handle a(new TestElement("Same")), b(new TestElement("Same")), deep(new TestElement("Deep"));
    root->addChild(a, true);
    root->addChild(b, true);
    a->addChild(deep, true);
    Handle late(new TestElement("Deep"));
    // Adds an element while the scene is being rebuilt. Both "Same" nodes match the hook, yet late
    // must end up in the list once.
    scene->registerInitFunctionForElementName(
        "Same", [&](SceneElement *, void *) { scene->addElement(late); }, nullptr);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_ADDED);

    scene->setRootNode(root);

    QCOMPARE(scene->getRootNode(), root);
    QVERIFY(!scene->getSceneElement("Old"));
    QStringList listed = names(scene->getElementList());
    // Nodes of a loaded tree keep their names; elements added meanwhile wait and are named
    // free at the end.
    QCOMPARE(listed, (QStringList{qel::scene::SceneCoordinateSystem().getName(), "Same", "Deep", "Same",
                                  "MultipleElementsSelection", "Deep_1"}));
    QCOMPARE(late->getParentSceneElement(), root);
    QCOMPARE(scene->getSelectionNode()->getParentSceneElement(), root);
    // Taking over a tree leaves the scene unchanged, even with an element added on the way. The
    // six events match the six listed elements, root and selection node included.
    QVERIFY(!scene->isChanged());
    QCOMPARE(rec.count(ev::SCENE_ELEMENT_ADDED), 6);
}

void TstScene::setRootNodeRefusesOtherKinds()
{
    CapturedLog log;
    ScenePtr scene(new Scene());
    Handle oldRoot = scene->getRootNode();
    // The type name alone is the right one here; the root is refused all the same, because the
    // object is not a coordinate system by class. The old root stays.
    scene->setRootNode(Handle(new TestElement("NotARoot", "Coordinatesystem")));
    QCOMPARE(scene->getRootNode(), oldRoot);
    QVERIFY(log.sink->contains("Scene::setRootNode root nodes needs to be a CoordinateSystem!", qel::log::Error));
}

// Cleaning has to reset more than the list: selected points, slot numbers, measuring and scaling
// factor all go back to their initial values. The plane held number 0, so getting 0 as the free
// number shows that it was released.
void TstScene::cleanSceneKeepsRootAndSelection()
{
    ScenePtr scene(new Scene());
    auto *plane = new SlotElement("Plane", qel::scene::SceneSlotElement::CLIPPING_PLANE_SLOT);
    scene->addElement(Handle(plane));
    Handle a(new TestElement("A"));
    scene->addElement(a);
    scene->addElement(makeScaled("Model", 2.0));
    scene->setMeasuring(3.0);
    scene->addSelectedPoint(qel::math::Vector<double, 3>(1, 2, 3), a);
    EventRecorder rec;
    rec.listen(ev::POINTS_DESELECTED);

    scene->cleanScene();

    QCOMPARE(int(scene->getElementList().size()), 2);
    QVERIFY(scene->isClean());
    QVERIFY(!scene->isChanged());
    QVERIFY(scene->getSelectedPoints().empty());
    QCOMPARE(rec.count(ev::POINTS_DESELECTED), 1);
    QCOMPARE(scene->findFreeClippingPlaneNumber(), 0);
    QCOMPARE(scene->getMeasuring(), 1.0);
    QCOMPARE(scene->getGlobalScalingFactor(), 1.0);
}

void TstScene::reorderFollowsIntoElementList()
{
    ScenePtr scene(new Scene());
    Handle group(new TestElement("Group"));
    scene->addElement(group);
    Handle x(new TestElement("X")), y(new TestElement("Y"));
    group->addChild(x, true);
    group->addChild(y, true);
    scene->addElement(x);
    scene->addElement(y);
    Handle after(new TestElement("After"));
    scene->addElement(after);

    group->reorderChilds({y, x});

    const QStringList listed = names(scene->getElementList());
    // Before the reorder the list ends with Group, X, Y, After. The reordered children are moved
    // to the end in their new order rather than swapped in place, so After comes ahead of them.
    // mid(2) skips the root and the selection node.
    QCOMPARE(listed.mid(2), (QStringList{"Group", "After", "Y", "X"}));
}

void TstScene::reorderOfRootLogsAndKeepsOrder()
{
    CapturedLog log;
    ScenePtr scene(new Scene());
    scene->addElement(Handle(new TestElement("A")));
    scene->addElement(Handle(new TestElement("B")));
    const QStringList before = names(scene->getElementList());
    // The root is not a child of itself, so the scene cannot place its children by the usual rule;
    // it logs a warning and leaves the element list as it was.
    scene->getRootNode()->reorderChilds({scene->getSceneElement("B")});
    QCOMPARE(names(scene->getElementList()), before);
    QVERIFY(log.sink->contains(
        QString("Element '%1' is not a (sub-)child of the rootnode").arg(scene->getRootNode()->getName()),
        qel::log::Warning));
}

void TstScene::selectedPoints()
{
    ScenePtr scene(new Scene());
    Handle e(new TestElement("E"));
    scene->addElement(e);
    EventRecorder rec;
    rec.listen(ev::POINTS_SELECTED);
    rec.listen(ev::POINTS_DESELECTED);
    rec.listen(ev::POINTS_REPLACED);

    // A point without an element is assigned to the root node, so getElement() gives the root for
    // it.
    scene->addSelectedPoint(qel::math::Vector<double, 3>(1, 2, 3), nullptr);
    scene->addSelectedPoint(qel::math::Vector<double, 3>(4, 5, 6), e);
    QCOMPARE(int(scene->getSelectedPoints().size()), 2);
    QCOMPARE(scene->getSelectedPoints().front()->getElement(), static_cast<const SceneElement *>(scene->getRootNode().get()));
    QCOMPARE(scene->getSelectedPoints().back()->getAssociatedFaceIndex(), qel::scene::SelectedPoint::NoFace);
    QCOMPARE(rec.count(ev::POINTS_SELECTED), 2);
    QCOMPARE(rec.records[1].data, static_cast<void *>(scene->getSelectedPoints().back().get()));

    CountingObserver observer;
    scene->attachObserver(&observer);
    // Index 5 is out of range with two points. The observers are still told once, but nothing is
    // removed and no deselect event is fired.
    scene->removeSelectedPoint(5u);
    QCOMPARE(int(observer.received.size()), 1);
    QCOMPARE(rec.count(ev::POINTS_DESELECTED), 0);

    // The copy keeps both points alive past the removal, so the address in the event can be
    // compared and the points can be put back later.
    Scene::PointList kept = scene->getSelectedPoints();
    scene->removeSelectedPoint(0u);
    QCOMPARE(rec.count(ev::POINTS_DESELECTED), 1);
    QCOMPARE(rec.of(ev::POINTS_DESELECTED)[0].data, static_cast<void *>(kept.front().get()));
    QCOMPARE(int(scene->getSelectedPoints().size()), 1);

    // Replacing fires POINTS_REPLACED and also a POINTS_DESELECTED with null data, which stands
    // for no single point, unlike the removal above that named its point.
    scene->replaceSelectedPoints(kept);
    QCOMPARE(int(scene->getSelectedPoints().size()), 2);
    QCOMPARE(rec.count(ev::POINTS_REPLACED), 1);
    QVERIFY(!rec.of(ev::POINTS_DESELECTED).back().data);

    scene->clearSelectedPoints();
    QVERIFY(scene->getSelectedPoints().empty());
    // The observer is destroyed before the scene, being declared later, so it must be detached
    // first.
    scene->detachObserver(&observer);
}

void TstScene::elementMovesMarkSceneChanged_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("transform change") << true;
    QTest::newRow("property change") << false;
}

void TstScene::elementMovesMarkSceneChanged()
{
    QFETCH(bool, move);
    ScenePtr scene(new Scene());
    Handle e(new TestElement("E"));
    scene->addElement(e);
    // Creating the scene leaves it marked as changed, which would hide the difference between the
    // two rows.
    scene->setChanged(false);
    CountingObserver observer;
    scene->attachObserver(&observer);
    if (move)
        *e += translation(1, 0, 0);
    else
        e->triggerPropertyChange();
    // Moving an element marks the scene as changed, a mere property change does not. Observers are
    // told once in both cases.
    QCOMPARE(scene->isChanged(), move);
    QCOMPARE(int(observer.received.size()), 1);
    scene->detachObserver(&observer);
}

void TstScene::dumpTreeWritesListAndTree()
{
    CapturedLog log;
    ScenePtr scene(new Scene());
    Handle parent(new TestElement("Parent")), child(new TestElement("Child"));
    parent->addChild(child, true);
    scene->addElement(parent);
    scene->dumpTree();
    QStringList lines;
    for (const auto &record : log.sink->records())
        if (record.level == qel::log::Notice)
            lines << record.message;
    // The four are the root, the selection node, Parent and Child.
    QCOMPARE(lines.first(), QString("ElementList [# 4]"));
    QVERIFY(lines.contains("Tree"));
    // Child is written twice, first in the list and then in the tree, so index 1 is the tree line.
    // value() gives an empty string if there is no second line, which then fails the check below.
    // The two tabs are its depth under the root.
    const QString childLine = lines.filter("Child (").value(1);
    QVERIFY2(childLine.startsWith("\t\tChild ("), qPrintable(childLine));
    QVERIFY2(childLine.contains("[# childs: 0, parent: Parent ("), qPrintable(childLine));
}

// Runs with a QCoreApplication and no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TstScene)
#include "tst_scene.moc"
