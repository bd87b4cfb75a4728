/*
 * Runs rotate and origintranslate lines on elements of the global scene and compares the resulting
 * matrices, undo steps, events and refusals. Most rotation tests start from an element that is
 * already moved and turned, so that relative and absolute rotations lead to different results.
 * Matrices are compared with a small tolerance. The scene is reset around every test, because
 * names, focus and undo counts would otherwise carry over.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"


#include <QtTest>

#include <cmath>

using namespace commandtest;
using scenetest::EventRecorder;
using scenetest::TestElement;
using qel::scene::SceneElement;
namespace ev = qel::events::scene;

namespace {

// Compares the 16 entries one by one with an absolute tolerance of 1e-9, because equal rotations
// reached by different calculations may differ in the last digits.
bool sameMatrix(const SceneElement::Matrix &a, const SceneElement::Matrix &b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-9)
            return false;
    return true;
}

/// An element placed away from the origin and already turned a little about x.
Handle turnedElement(const QString &name)
{
    Handle h = addElement(name);
    SceneElement::Matrix m;
    // The angle is in radians. Without this first turn, a relative and an absolute rotation by the
    // same angle would give the same matrix and could not be told apart.
    m.setRotation(SceneElement::Vector3(1, 0, 0), 0.2);
    m.setTranslation(3, 4, 5);
    h->setTransformMatrix(m);
    return h;
}

} // namespace

class TstRotateCommands : public QObject
{
    Q_OBJECT

private slots:
    // The tests compare the undo count with fixed numbers such as 0 and 1, so no step of an
    // earlier test may be left when one starts.
    void init() { resetScene(); }
    void cleanup() { resetScene(); }

    /// Two lines that must leave two equal elements in the same place.
    void equivalentRotations_data()
    {
        // The arguments are an optional element name, the axis as x, y, z, the angle, a flag that
        // is 1 for degrees and 0 for radians, and a flag that is 1 for an absolute rotation.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // The axes (0,0,2) and (0,0,1) point the same way, so the length of the axis must not
        // change the angle.
        QTest::newRow("axis normalised") << "rotate(A,0,0,2,90,1,0)" << "rotate(B,0,0,1,90,1,0)";
        QTest::newRow("radians and degrees") << "rotate(A,0,1,0,3.141592653589793,0,0)" << "rotate(B,0,1,0,180,1,0)";
        // The first line names no element and so turns the focused one, which is A.
        QTest::newRow("focused and named") << "rotate(1,1,0,30,1,0)" << "rotate(B,1,1,0,30,1,0)";
        QTest::newRow("absolute twice") << "rotate(A,0,0,1,40,1,1)" << "rotate(B,0,0,1,40,1,1)";
    }
    void equivalentRotations()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        Handle a = turnedElement("A");
        Handle b = turnedElement("B");
        // Needed by the row whose first line has no name. The rows that name their element do not
        // depend on it.
        scene()->setFocus(a);
        QVERIFY(run(first));
        QVERIFY(run(second));
        if (QTest::currentDataTag() == QByteArray("absolute twice"))
            QVERIFY(run(second)); // an absolute rotation ends in the same place however often it runs
        // A third element in the starting position shows that A really turned. Otherwise two lines
        // that both did nothing would pass the comparison below.
        QVERIFY(!sameMatrix(*a->getTransformMatrix(), *turnedElement("C")->getTransformMatrix()));
        QVERIFY(sameMatrix(*a->getTransformMatrix(), *b->getTransformMatrix()));
        // Turning an element must leave it where it stands.
        QCOMPARE(a->getTransformMatrix()->getTranslation(), SceneElement::Vector3(3, 4, 5));
    }

    void absoluteRotationIsTheRequestedOne()
    {
        Handle a = turnedElement("A");
        QVERIFY(run("rotate(A,0,0,1,90,1,1)"));
        SceneElement::Matrix expected;
        expected.setRotation(SceneElement::Vector3(0, 0, 1), 3.141592653589793 / 2);
        expected.setTranslation(3, 4, 5);
        // The scene's own absolute rotation is the reference.
        Handle reference = turnedElement("R");
        // The direct call takes pi/2 where the line says 90 degrees, so equal matrices also
        // confirm the conversion. R starts with the same turn about x as A.
        reference->rotate(0, 0, 1, 3.141592653589793 / 2);
        QVERIFY(sameMatrix(*a->getTransformMatrix(), *reference->getTransformMatrix()));
    }

    // The matrices are copied before and after the run, since undo and redo change the element's
    // own matrix. One line must make one undo step, and redo must restore the turned state.
    void rotationIsUndoable()
    {
        Handle a = turnedElement("A");
        const SceneElement::Matrix before = *a->getTransformMatrix();
        QVERIFY(run("rotate(A,0,0,1,90,1,0)"));
        const SceneElement::Matrix after = *a->getTransformMatrix();
        QVERIFY(!sameMatrix(before, after));
        QCOMPARE(undo()->getUndoCount(), 1);
        QVERIFY(undo()->undo());
        QVERIFY(sameMatrix(*a->getTransformMatrix(), before));
        QVERIFY(undo()->redo());
        QVERIFY(sameMatrix(*a->getTransformMatrix(), after));
    }

    // A rotation by 0 leaves the matrix alone but still goes through the whole sequence: lock,
    // start, finish, unlock. That makes four recorded events and one undo step.
    void zeroAngleStillRecordsAStep()
    {
        Handle a = turnedElement("A");
        const SceneElement::Matrix before = *a->getTransformMatrix();
        EventRecorder rec;
        for (auto id : {ev::SCENE_TRANSFORM_LOCKED, ev::SCENE_ELEMENT_TRANSFORM_START, ev::SCENE_ELEMENT_TRANSFORM_FINISH,
                        ev::SCENE_TRANSFORM_UNLOCKED})
            rec.listen(id);
        QVERIFY(run("rotate(A,0,0,1,0,1,0)"));
        QVERIFY(sameMatrix(*a->getTransformMatrix(), before));
        QCOMPARE(rec.records.size(), size_t(4));
        QCOMPARE(undo()->getUndoCount(), 1);
    }

    // An axis of length zero has no direction to turn about. The row without a name fails because
    // the test never sets a focus.
    void rotateRefusals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("logged");
        QTest::newRow("zero axis") << "rotate(A,0,0,0,90,1,0)" << "Not a valid rotation axis";
        QTest::newRow("unknown element") << "rotate(nobody,0,0,1,90,1,0)" << "Scene element 'nobody' does not exist";
        QTest::newRow("nothing focused") << "rotate(0,0,1,90,1,0)" << "No selected scene element";
        QTest::newRow("fixed element") << "rotate(Fixed,0,0,1,90,1,0)" << "Element 'Fixed' is not transformable";
    }
    void rotateRefusals()
    {
        QFETCH(QString, line);
        QFETCH(QString, logged);
        Handle a = turnedElement("A");
        const SceneElement::Matrix before = *a->getTransformMatrix();
        // Fixed exists in every row but matters just to the last one. The cast gives access to the
        // setter of the test's own element type.
        static_cast<TestElement *>(addElement("Fixed").get())->setTransformable(false);
        testsupport::CapturedLog log;
        QCOMPARE(commandtest::runFailure(line), logged);
        QVERIFY(log.sink->contains(logged, qel::log::Warning));
        // A refused line must neither move A nor leave an undo step.
        QVERIFY(sameMatrix(*a->getTransformMatrix(), before));
        QCOMPARE(undo()->getUndoCount(), 0);
    }

    void rotateActionFollowsFocusAndLock()
    {
        // This command is never executed. It is kept alive so that its action can be watched while
        // other lines and the scene change.
        std::unique_ptr<qel::main::Command> primary = command("rotate(0,0,1,90,1,0)");
        auto *descriptor = primary->getCommandGUIDescriptors().back();
        QCOMPARE(descriptor->getUseOnly(), 1);
        QCOMPARE(descriptor->getMenu(), QString("scenetree"));
        Handle a = addElement("A");
        scene()->setFocus(a);
        QVERIFY(descriptor->isQActionEnabled());
        // The run itself holds the transform lock.
        EventRecorder rec;
        rec.listen(ev::SCENE_TRANSFORM_LOCKED);
        QVERIFY(run("rotate(A,0,0,1,90,1,0)"));
        // The run takes the transform lock once. That the action is enabled again afterwards shows
        // the lock was given back.
        QCOMPARE(rec.count(ev::SCENE_TRANSFORM_LOCKED), 1);
        QVERIFY(descriptor->isQActionEnabled());
        scene()->transformLock();
        QVERIFY(!descriptor->isQActionEnabled());
        QVERIFY(primary->isDisabled());
        scene()->transformUnlock();
        QVERIFY(descriptor->isQActionEnabled());
        QVERIFY(!primary->isDisabled());
        // The event without an element stands for a lost focus, which disables the action even
        // though the lock is free.
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENT_FOCUSED, nullptr, nullptr);
        QVERIFY(!descriptor->isQActionEnabled());
    }

    // origintranslate -------------------------------------------------------------------------

    void originMovesAndKeepsItsRotation()
    {
        // The origin starts at (9,9,9) with a turn about y. The coordinates of the line replace
        // that position instead of being added to it.
        Handle a = addElement("A");
        static_cast<TestElement *>(a.get())->setOriginChangeable(true);
        SceneElement::Matrix origin;
        origin.setRotation(SceneElement::Vector3(0, 1, 0), 0.7);
        origin.setTranslation(9, 9, 9);
        a->setOrigin(origin);
        scene()->setFocus(a);
        // With a scale factor of 2 and a measuring of 4 the given values are halved on their way
        // into the scene: (2,4,-6) becomes (1,2,-3).
        scene()->forceScaleFactor(2.0);
        scene()->setMeasuring(4.0);
        std::unique_ptr<qel::main::Command> primary = command("origintranslate(2,4,-6)");
        QVERIFY(!primary->isDisabled());
        EventRecorder rec;
        rec.listen(ev::SCENE_TRANSFORM_LOCKED);
        rec.listen(ev::SCENE_TRANSFORM_UNLOCKED);
        primary->execute();
        const SceneElement::Matrix &moved = *a->getOrigin();
        QCOMPARE(moved.getTranslation(), SceneElement::Vector3(1, 2, -3));
        // Entries 0 to 11 include the rotation and must be unchanged. The translation starts at
        // entry 12.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(moved[i], origin[i]);
        // One lock and one unlock, so the lock does not outlive the command.
        QCOMPARE(rec.records.size(), size_t(2));
        QCOMPARE(undo()->getUndoCount(), 1);
        QVERIFY(undo()->undo());
        QCOMPARE(a->getOrigin()->getTranslation(), SceneElement::Vector3(9, 9, 9));
        QVERIFY(undo()->redo());
        QCOMPARE(a->getOrigin()->getTranslation(), SceneElement::Vector3(1, 2, -3));
    }

    void originRefusals()
    {
        ConsoleLines console;
        testsupport::CapturedLog log;
        QVERIFY(run("origintranslate(1,2,3)")); // nothing focused: nothing said
        Handle fixed = addElement("Fixed");
        scene()->setFocus(fixed);
        // The command reports itself disabled, yet it is executed directly below to see the reason
        // it gives.
        std::unique_ptr<qel::main::Command> primary = command("origintranslate(1,2,3)");
        QVERIFY(primary->isDisabled());
        // The line fails with the reason, which the script's console line shows.
        QString failure;
        // If nothing were thrown, failure would stay empty and the comparison below would fail.
        try {
            primary->execute();
        } catch (const qel::Exception &error) {
            failure = error.getMessage();
        }
        QCOMPARE(failure, QString("Origin of the element Fixed cannot changed!"));
        // The command itself prints nothing to the console. The reason travels in the exception
        // and in the log.
        QVERIFY(console.lines().isEmpty());
        QVERIFY(log.sink->contains("Origin of the element Fixed cannot changed!", qel::log::Warning));
        QCOMPARE(fixed->getOrigin()->getTranslation(), SceneElement::Vector3(0, 0, 0));
        QCOMPARE(undo()->getUndoCount(), 0);
    }
};

QTEST_MAIN(TstRotateCommands)
#include "tst_rotatecommands.moc"
