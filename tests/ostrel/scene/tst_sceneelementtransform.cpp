/*
 * Checks how a scene element's placement is changed, announced, refused and restored. An element
 * keeps a past, a present and a future matrix, and the tests set it up with the quiet
 * setTransformMatrix() before trying the steps that send events: operator +=, rotate() and
 * translate(). Listeners register with the global EventManager and can veto a step through the
 * flag in the starting event, while observers attached to the element hear of a step that was
 * carried out. The later tests cover the order of the finishing events and mementos, which record
 * a whole subtree and put it back.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/util/Logger.h"
#include "tests/CapturedLog.h"

#include <QtTest>
#include <memory>

using namespace scenetest;
namespace ev = qel::events::scene;

namespace {

using testsupport::CapturedLog;

// Answers every "transform starting" with a veto.
struct Veto
{
    Veto()
    {
        // The event data points to a bool owned by the sender, so writing false here is the answer
        // the sender reads after the handlers have run. Passing this as the owner lets the
        // destructor find the handler again.
        qel::main::EventManager::getInstance()->registerEventFunction(
            ev::SCENE_ELEMENT_TRANSFORM_STARTING, [](qel::main::Event *e) { *static_cast<bool *>(e->getData()) = false; },
            this);
    }
    // Limits the veto to the scope of the object; the manager is global, so a handler left behind
    // would also block later tests.
    ~Veto() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
};

Matrix placement(double angle, double x, double y, double z)
{
    // The translation is written into the finished rotation, so it is not turned: placement(Pi /
    // 2, 5, 0, 0) sits at (5, 0, 0).
    Matrix m = rotationZ(angle);
    m.setTranslation(x, y, z);
    return m;
}

const double Pi = std::acos(-1.0);

} // namespace

class TstSceneElementTransform : public QObject
{
    Q_OBJECT

private slots:
    void identityStepStillAnnouncesAndShifts();
    void vetoKeepsPlacement();
    void worldAxisDelta_data();
    void worldAxisDelta();
    void absoluteRotation_data();
    void absoluteRotation();
    void absoluteTranslationKeepsOrientation();
    void setTransformMatrixIsQuietAndWarnsWhenFixed();
    void originPositionMovesPivotNotGeometry();
    void originPositionRefusedOrNoOp();
    void modifyRoundTrip();
    void centerIsTranslationNotBox();
    void finishBracketOrder();
    void finishWithSelfDoesNothing();
    void startAnnouncesElement();
    void mementoRestoresSubtree();
    void mementoSkipsFixedElementButRestoresChildren();
    void counterpartRecordsPresentPlacement();
};

void TstSceneElementTransform::identityStepStillAnnouncesAndShifts()
{
    Handle e(new TestElement("E"));
    e->setTransformMatrix(translation(1, 2, 3));
    // The second call makes past (1, 2, 3) and present (4, 5, 6) differ. The identity step then
    // has a visible effect, as past moves up to (4, 5, 6).
    e->setTransformMatrix(translation(4, 5, 6));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_STARTING, EventRecorder::Flag);
    CountingObserver observer;
    e->attachObserver(&observer);

    *e += identity();

    QCOMPARE(rec.count(ev::SCENE_ELEMENT_TRANSFORM_STARTING), 1);
    // The flag arrives as true, meaning the step goes ahead unless a listener changes it.
    QVERIFY(rec.records[0].flag);
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(e.get()));
    QCOMPARE(*e->getPastTransformMatrix(), translation(4, 5, 6));
    QCOMPARE(*e->getTransformMatrix(), translation(4, 5, 6));
    QCOMPARE(int(observer.received.size()), 1);
    // The pointer handed to observers is a number in disguise, naming the aspect that changed; it
    // must not be dereferenced.
    QCOMPARE(observer.received[0], reinterpret_cast<void *>(quintptr(SceneElement::TRANSFORM)));
    // Declared after the element, the observer is destroyed first, so it has to be detached before
    // the function ends.
    e->detachObserver(&observer);
}

void TstSceneElementTransform::vetoKeepsPlacement()
{
    Handle e(new TestElement("E"));
    e->setTransformMatrix(translation(1, 0, 0));
    e->setTransformMatrix(translation(2, 0, 0));
    CountingObserver observer;
    e->attachObserver(&observer);
    {
        Veto veto;
        *e += translation(0, 5, 0);
    }
    QCOMPARE(*e->getTransformMatrix(), translation(2, 0, 0));
    QCOMPARE(*e->getPastTransformMatrix(), translation(1, 0, 0));
    // The refused target is still kept as the future matrix: (2, 0, 0) plus (0, 5, 0) gives (2, 5,
    // 0), while past and present stay as they were.
    QCOMPARE(*e->getFutureTransformMatrix(), translation(2, 5, 0));
    QVERIFY(observer.received.empty());
    e->detachObserver(&observer);
}

void TstSceneElementTransform::worldAxisDelta_data()
{
    QTest::addColumn<Matrix>("start");
    QTest::addColumn<Matrix>("delta");
    QTest::addColumn<Matrix>("expected");
    QTest::newRow("shift from origin") << identity() << translation(1, 2, 3) << translation(1, 2, 3);
    // Tells world axes from the element's own: world x takes the position from 5 to 6, while the
    // turned own x axis would change y instead.
    QTest::newRow("shift a turned element along world x")
        << placement(Pi / 2, 5, 0, 0) << translation(1, 0, 0) << placement(Pi / 2, 6, 0, 0);
    // The position stays at (5, 5, 0); a turn about the world origin would carry the element away
    // from it.
    QTest::newRow("turn about own position") << translation(5, 5, 0) << rotationZ(Pi / 2) << placement(Pi / 2, 5, 5, 0);
    QTest::newRow("turn a turned element") << placement(Pi / 4, 1, 0, 0) << rotationZ(Pi / 4)
                                           << placement(Pi / 2, 1, 0, 0);
    // Angles and positions combine separately: Pi / 2 + Pi is 3 * Pi / 2, and (0, 1, 0) + (3, 0,
    // 0) is (3, 1, 0). The shift is not turned by either rotation.
    QTest::newRow("turn and shift") << placement(Pi / 2, 0, 1, 0) << placement(Pi, 3, 0, 0)
                                    << placement(3 * Pi / 2, 3, 1, 0);
}

void TstSceneElementTransform::worldAxisDelta()
{
    QFETCH(Matrix, start);
    QFETCH(Matrix, delta);
    QFETCH(Matrix, expected);
    Handle e(new TestElement("E"));
    e->setTransformMatrix(start);
    *e += delta;
    // The result passes through sines and cosines and is compared with a tolerance, while the past
    // matrix has to be an exact copy of the start.
    QVERIFY(fuzzyEqual(*e->getTransformMatrix(), expected));
    QCOMPARE(*e->getPastTransformMatrix(), start);
    QCOMPARE(*e->getFutureTransformMatrix(), *e->getTransformMatrix());
}

void TstSceneElementTransform::absoluteRotation_data()
{
    QTest::addColumn<Matrix>("start");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::addColumn<double>("angle");
    QTest::addColumn<Matrix>("orientation");
    // The element's orientation becomes the matrix of the quaternion (axis, angle): for
    // (0, 0, 1) and pi/2 its rows are (0, 1, 0), (-1, 0, 0), (0, 0, 1).
    Matrix quarter = identity();
    // Four cells are enough, as the third row and column are already right in the identity matrix.
    quarter(0, 0) = 0; quarter(0, 1) = 1;
    quarter(1, 0) = -1; quarter(1, 1) = 0;
    QTest::newRow("from identity") << translation(1, 2, 3) << 0.0 << 0.0 << 1.0 << Pi / 2 << quarter;
    // Shows that the angle is absolute: added to the 1.0 already there, it would end near 2.57
    // instead of 1.57.
    QTest::newRow("from turned") << placement(1.0, 1, 2, 3) << 0.0 << 0.0 << 1.0 << Pi / 2 << quarter;
    // An axis of length 7 has to give the same orientation as one of length 1, so rotate() must
    // not depend on the length.
    QTest::newRow("axis not normalised") << placement(-0.3, 1, 2, 3) << 0.0 << 0.0 << 7.0 << Pi / 2 << quarter;
    // Without a direction there is nothing to turn about. The angle of 1.0 is ignored and the
    // former turn of 0.7 is dropped, but the position remains.
    QTest::newRow("zero axis gives identity") << placement(0.7, 1, 2, 3) << 0.0 << 0.0 << 0.0 << 1.0 << identity();
}

void TstSceneElementTransform::absoluteRotation()
{
    QFETCH(Matrix, start);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    QFETCH(double, angle);
    QFETCH(Matrix, orientation);
    Handle e(new TestElement("E"));
    e->setTransformMatrix(start);
    e->rotate(x, y, z, angle);
    Matrix expected = orientation;
    // Elements 12 to 14 hold the translation, which rotate() has to leave alone.
    expected.setTranslation(start[12], start[13], start[14]);
    QVERIFY2(fuzzyEqual(*e->getTransformMatrix(), expected, 1e-6), "orientation or position wrong");
}

void TstSceneElementTransform::absoluteTranslationKeepsOrientation()
{
    Handle e(new TestElement("E"));
    e->setTransformMatrix(placement(0.5, 1, 1, 1));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_STARTING);

    e->translate(7, -2, 4);
    // The arguments are a target and not a step: from (1, 1, 1) the element lands on (7, -2, 4),
    // not on (8, -1, 5).
    QVERIFY(fuzzyEqual(*e->getTransformMatrix(), placement(0.5, 7, -2, 4)));

    e->translate(qel::math::Vector<double, 3>(7, -2, 4));
    // The second call goes to the place already reached and is announced all the same.
    QCOMPARE(rec.count(ev::SCENE_ELEMENT_TRANSFORM_STARTING), 2);
    QVERIFY(fuzzyEqual(*e->getTransformMatrix(), placement(0.5, 7, -2, 4)));
}

void TstSceneElementTransform::setTransformMatrixIsQuietAndWarnsWhenFixed()
{
    CapturedLog log;
    // The raw pointer stays in use for setting up the test element, while the Handle created from
    // it owns the object.
    auto *raw = new TestElement("Fixed");
    raw->setTransformable(false);
    Handle e(raw);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_STARTING);
    e->setTransformMatrix(translation(1, 0, 0));
    e->setTransformMatrix(translation(2, 0, 0));
    QVERIFY(rec.records.empty());
    QCOMPARE(*e->getTransformMatrix(), translation(2, 0, 0));
    QCOMPARE(*e->getFutureTransformMatrix(), translation(2, 0, 0));
    QCOMPARE(*e->getPastTransformMatrix(), translation(1, 0, 0));
    // Being fixed earns a warning but does not stop this setter: the checks above find the new
    // matrix in place and the former one kept as past.
    QVERIFY(log.sink->contains("Element Fixed is not transformable", qel::log::Warning));
}

void TstSceneElementTransform::originPositionMovesPivotNotGeometry()
{
    auto *raw = new TestElement("Pivot");
    raw->setOriginChangeable(true);
    Handle e(raw);
    e->setTransformMatrix(placement(Pi / 3, 1, 2, 3));
    const Matrix complete = e->getCompleteTransformMatrix();

    e->setOriginPosition(10, 0, 0);
    // Moving the pivot changes the origin and the transform matrix together so that their combined
    // effect, and with it the visible geometry, stays where it was.
    QVERIFY(fuzzyEqual(e->getCompleteTransformMatrix(), complete));
    QCOMPARE(e->getCenter(), Vector4(10, 0, 0, 1));

    e->resetOriginPosition();
    QVERIFY(fuzzyEqual(*e->getOrigin(), identity()));
    QVERIFY(fuzzyEqual(e->getCompleteTransformMatrix(), complete));
}

void TstSceneElementTransform::originPositionRefusedOrNoOp()
{
    CapturedLog log;
    Handle fixed(new TestElement("FixedOrigin"));
    fixed->setOriginPosition(5, 5, 5);
    QVERIFY(log.sink->contains("Origin of element FixedOrigin is not changeable!", qel::log::Warning));
    // An element does not let its origin change unless told to, and both setters below and above
    // leave it at identity.
    QCOMPARE(*fixed->getOrigin(), identity());
    fixed->setOrigin(translation(1, 1, 1));
    QCOMPARE(*fixed->getOrigin(), identity());

    auto *raw = new TestElement("Free");
    raw->setOriginChangeable(true);
    Handle e(raw);
    e->setTransformMatrix(translation(3, 4, 5));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_STARTING);
    CountingObserver observer;
    e->attachObserver(&observer);
    // The pivot is already at (3, 4, 5), so the call returns with neither an event nor a notice to
    // observers, unlike a step with operator +=.
    e->setOriginPosition(3, 4, 5);
    QVERIFY(rec.records.empty());
    QVERIFY(observer.received.empty());
    e->detachObserver(&observer);
}

void TstSceneElementTransform::modifyRoundTrip()
{
    auto *scaledRaw = new TestElement("Scaled");
    scaledRaw->setHasScaling(true);
    scaledRaw->setOriginChangeable(true);
    Handle scaled(scaledRaw);
    scaled->setScalingFactor(2.5);
    scaled->setOrigin(placement(0.3, -1, 2, 0));
    const Matrix t = placement(1.1, 4, 5, 6);
    // With scaling enabled the two conversions undo each other, here with a factor of 2.5 and an
    // origin that is both turned and shifted.
    QVERIFY(fuzzyEqual(scaled->modifyToTransformMatrix(scaled->modifyToCompleteTransformMatrix(t)), t));

    auto *plainRaw = new TestElement("Plain");
    plainRaw->setOriginChangeable(true);
    Handle plain(plainRaw);
    plain->setOrigin(translation(1, 0, 0));
    // Without scaling they are not inverse to each other: the origin remains in the result as a
    // factor on the right.
    QVERIFY(fuzzyEqual(plain->modifyToTransformMatrix(plain->modifyToCompleteTransformMatrix(t)), t * translation(1, 0, 0)));
}

void TstSceneElementTransform::centerIsTranslationNotBox()
{
    auto *raw = new TestElement("E");
    raw->setHasBox(true);
    // The middle of this box is (11, 11, 11), far from the placement, so a centre taken from the
    // box could not pass for (1, 2, 3).
    raw->setBox(SceneElement::Box(qel::math::Vector<double, 3>(10, 10, 10), qel::math::Vector<double, 3>(12, 12, 12)));
    Handle e(raw);
    e->setTransformMatrix(placement(0.2, 1, 2, 3));
    QCOMPARE(e->getCenter(), Vector4(1, 2, 3, 1));
}

void TstSceneElementTransform::finishBracketOrder()
{
    Handle p(new TestElement("P")), c(new TestElement("C")), g(new TestElement("G"));
    p->addChild(c, true);
    c->addChild(g, true);
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_FINISH);
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_FINISHED);

    // Null stands for a call from outside. The descendants are then finished with the element that
    // began the pass as their argument.
    p->transformFinish(nullptr);

    struct Expected
    {
        qel::events::EventId id;
        SceneElement *data;
        SceneElement *sender;
    };
    // Deepest element first, and each FINISH is followed at once by its own FINISHED. The data
    // names P, where the pass began; the exception is P's own FINISH, which carries the null it
    // was called with.
    const Expected expected[] = {{ev::SCENE_ELEMENT_TRANSFORM_FINISH, p, g},   {ev::SCENE_ELEMENT_TRANSFORM_FINISHED, p, g},
                                 {ev::SCENE_ELEMENT_TRANSFORM_FINISH, p, c},   {ev::SCENE_ELEMENT_TRANSFORM_FINISHED, p, c},
                                 {ev::SCENE_ELEMENT_TRANSFORM_FINISH, nullptr, p}, {ev::SCENE_ELEMENT_TRANSFORM_FINISHED, p, p}};
    QCOMPARE(int(rec.records.size()), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(rec.records[i].id, expected[i].id);
        QCOMPARE(rec.records[i].data, static_cast<void *>(expected[i].data));
        QCOMPARE(rec.records[i].sender, static_cast<const void *>(expected[i].sender));
    }
    // Parent and child keep each other alive, so each list has to be emptied; clearing P does not
    // reach the list of C.
    p->clearChilds();
    c->clearChilds();
}

void TstSceneElementTransform::finishWithSelfDoesNothing()
{
    Handle e(new TestElement("E"));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_FINISH);
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_FINISHED);
    // An element named as the origin of its own pass is taken as already handled, which also keeps
    // a pass from running in circles.
    e->transformFinish(e.get());
    QVERIFY(rec.records.empty());
}

void TstSceneElementTransform::startAnnouncesElement()
{
    Handle e(new TestElement("E"));
    EventRecorder rec;
    rec.listen(ev::SCENE_ELEMENT_TRANSFORM_START);
    e->transformStart(false);
    QCOMPARE(rec.count(ev::SCENE_ELEMENT_TRANSFORM_START), 1);
    QCOMPARE(rec.records[0].data, static_cast<void *>(e.get()));
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(e.get()));
}

void TstSceneElementTransform::mementoRestoresSubtree()
{
    Handle p(new TestElement("P")), c(new TestElement("C")), g(new TestElement("G"));
    p->addChild(c, true);
    c->addChild(g, true);
    p->setTransformMatrix(translation(1, 0, 0));
    g->setTransformMatrix(placement(0.4, 0, 2, 0));
    std::unique_ptr<qel::main::Memento> memento(p->getMemento());

    // Flat, depth first: one memento whose children are those of every descendant.
    auto *own = static_cast<SceneElement::SceneElementMemento *>(memento.get());
    QCOMPARE(int(own->getChilds().size()), 2);
    QCOMPARE(own->getChilds().front()->getElement(), c.get());
    QCOMPARE(own->getChilds().back()->getElement(), g.get());

    *p += translation(5, 5, 5);
    // The deepest element is changed too, and in another way than its ancestor, so restoring the
    // top alone would not be enough.
    g->rotate(1, 0, 0, 1.0);
    // Quiet: no transform events, one announcement for the whole subtree once it is back.
    EventRecorder rec;
    for (qel::events::EventId id : {ev::SCENE_ELEMENT_TRANSFORM_START, ev::SCENE_ELEMENT_TRANSFORM_STARTING,
                                    ev::SCENE_ELEMENT_TRANSFORM_FINISH, ev::SCENE_ELEMENT_TRANSFORM_FINISHED,
                                    ev::SCENE_ELEMENT_PLACEMENT_RESTORED})
        rec.listen(id);
    // Filled inside the handler, this shows what a listener sees: the grandchild must be back in
    // place by the time the event is sent.
    Matrix placedWhenTold;
    qel::main::EventManager::getInstance()->registerEventFunction(
        ev::SCENE_ELEMENT_PLACEMENT_RESTORED, [&](qel::main::Event *) { placedWhenTold = *g->getTransformMatrix(); }, &rec);
    memento->restore();

    // Three elements are restored but one event is sent, with the top of the subtree as its
    // sender.
    QCOMPARE(int(rec.records.size()), 1);
    QCOMPARE(rec.records[0].id, ev::SCENE_ELEMENT_PLACEMENT_RESTORED);
    QCOMPARE(rec.records[0].sender, static_cast<const void *>(p.get()));
    QCOMPARE(placedWhenTold, placement(0.4, 0, 2, 0));
    QCOMPARE(*p->getTransformMatrix(), translation(1, 0, 0));
    QCOMPARE(*g->getTransformMatrix(), placement(0.4, 0, 2, 0));
    p->clearChilds();
    c->clearChilds();
}

void TstSceneElementTransform::mementoSkipsFixedElementButRestoresChildren()
{
    auto *fixedRaw = new TestElement("Fixed");
    Handle fixed(fixedRaw);
    Handle child(new TestElement("Child"));
    fixed->addChild(child, true);
    std::unique_ptr<qel::main::Memento> memento(fixed->getMemento());

    fixed->setTransformMatrix(translation(9, 9, 9));
    child->setTransformMatrix(translation(3, 3, 3));
    // Fixed after being moved, so that restore() meets an element that differs from its record but
    // may not be changed. It stays at (9, 9, 9), while its child returns to identity.
    fixedRaw->setTransformable(false);
    memento->restore();

    QCOMPARE(*fixed->getTransformMatrix(), translation(9, 9, 9));
    QCOMPARE(*child->getTransformMatrix(), identity());
    fixed->clearChilds();
}

void TstSceneElementTransform::counterpartRecordsPresentPlacement()
{
    Handle p(new TestElement("P")), c(new TestElement("C"));
    p->addChild(c, true);
    std::unique_ptr<qel::main::Memento> before(p->getMemento());
    *p += translation(1, 2, 3);
    c->setTransformMatrix(translation(4, 5, 6));

    // Has to be taken before restore(), as it records the placements of the same elements at this
    // moment: (1, 2, 3) and (4, 5, 6). Later it would record identity, and the pair could not
    // serve as undo and redo.
    std::unique_ptr<qel::main::Memento> after(before->createCounterpart());
    before->restore();
    QCOMPARE(*p->getTransformMatrix(), identity());
    after->restore();
    QCOMPARE(*p->getTransformMatrix(), translation(1, 2, 3));
    QCOMPARE(*c->getTransformMatrix(), translation(4, 5, 6));
    p->clearChilds();
}

QTEST_GUILESS_MAIN(TstSceneElementTransform)
#include "tst_sceneelementtransform.moc"
