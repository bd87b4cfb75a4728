/*
 * Runs the transform, translate and rotate commands as script lines and checks what they do to the
 * element matrix, the log and the undo stack. A test adds elements to the shared scene, passes a
 * line to run(), command() or runFailure(), then reads the placement back with position() or
 * entries(). Lines produced by the commands' own getCommandString() and buildCommandString() are
 * run again to show that names and numbers survive the trip through text. A slot ending in _data
 * supplies the rows for the slot with the same stem. The scene outlives a single test, so
 * resetScene() runs before and after each one.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "kernel/main/parameters/Parameter.h"
#include "ostrel/commands/Rotate.h"
#include "ostrel/commands/Transform.h"
#include "ostrel/commands/Translate.h"

#include <QtTest>

using namespace commandtest;
using scenetest::EventRecorder;
using scenetest::TestElement;
using qel::commands::scene::Rotate;
using qel::commands::scene::Transform;
using qel::commands::scene::Translate;
using qel::scene::SceneElement;
namespace ev = qel::events::scene;

namespace {

// Reads just the translation part of the matrix, so comparing two positions says nothing about
// rotation. Tests that depend on the full placement use entries() or isIdentity().
SceneElement::Vector3 position(const Handle &element)
{
    return element->getTransformMatrix()->getTranslation();
}

// Copies the 16 entries by value, so a snapshot taken before a command stays as it was when the
// element moves. A QList also gives QCOMPARE and != an entry-by-entry comparison.
QList<double> entries(const SceneElement::Matrix &m)
{
    QList<double> out;
    for (int i = 0; i < 16; ++i)
        out << m[i];
    return out;
}

/// Names that a script line would misread unquoted, and plain ones.
void addNames()
{
    // The column name must match QFETCH(QString, name) in both round-trip tests that take their
    // rows from here.
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "Model_1";
    // Unquoted, the comma would end the name early and leave "v2" as an argument of its own;
    // translateLineRoundTrips() has a second element called v2 to notice that.
    QTest::newRow("separators") << "Proj (copy),v2";
    QTest::newRow("brackets") << "[a]";
    QTest::newRow("quote and backslash") << "say \"hi\" \\ bye";
    QTest::newRow("outer blanks") << " padded ";
}

} // namespace

class TstTransformCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each data row, and cleanup() also when a
    // check has failed, so elements and focus from one row cannot reach the next.
    void init() { resetScene(); }
    void cleanup() { resetScene(); }

    // transform ---------------------------------------------------------------------------

    void transformSetsTheWholeMatrix()
    {
        Handle a = addElement("A");
        // The matrix is listed column by column: 4, 5, 6 at indices 12 to 14 are the translation,
        // and the final 1 is the homogeneous corner entry.
        QVERIFY(run("transform(A,[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1])"));
        QCOMPARE(position(a), SceneElement::Vector3(4, 5, 6));
        // A transform line adds no undo entry, whereas a successful translate line adds one, as
        // translateMoves() checks.
        QCOMPARE(undo()->getUndoCount(), 0);
    }

    void transformRefusals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("level");
        // A matrix takes exactly 16 numbers. The rows try one too few and one too many, and the
        // message must report the count that was found.
        QTest::newRow("15 numbers") << "transform(A,[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6])"
                                    << "Invalid size (15) of vector found" << int(qel::log::Error);
        QTest::newRow("17 numbers") << "transform(A,[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1,1])"
                                    << "Invalid size (17) of vector found" << int(qel::log::Error);
        // The level is part of the contract: a malformed matrix is an Error, a missing element a
        // Warning, and an element that may not be moved a Notice.
        QTest::newRow("unknown element") << "transform(nobody,[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1])"
                                         << "Element with name 'nobody' wasn't found" << int(qel::log::Warning);
        QTest::newRow("fixed element") << "transform(Fixed,[1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1])"
                                       << "Element 'Fixed' is not transformable" << int(qel::log::Notice);
    }
    void transformRefusals()
    {
        QFETCH(QString, line);
        QFETCH(QString, logged);
        QFETCH(int, level);
        Handle a = addElement("A");
        // The cast relies on addElement() creating TestElement objects, which have the
        // setTransformable() switch.
        static_cast<TestElement *>(addElement("Fixed").get())->setTransformable(false);
        testsupport::CapturedLog log;
        QCOMPARE(commandtest::runFailure(line), logged);
        QVERIFY2(log.sink->contains(logged, level), qPrintable(logged));
        // The size rows name A itself, so this also shows that a bad matrix is rejected before any
        // of it is applied.
        QCOMPARE(position(a), SceneElement::Vector3(0, 0, 0));
    }

    void commandStringOfTheIdentity()
    {
        Handle a = addElement("A");
        // All 16 entries are written even for the identity, whole numbers without a decimal point
        // and a plain name without quotes.
        QCOMPARE(Transform::getCommandString(a.get()), QString("transform(A,[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1])"));
    }

    void transformLineRoundTrips_data() { addNames(); }
    void transformLineRoundTrips()
    {
        QFETCH(QString, name);
        Handle source = addElement(name);
        // A bystander: if the name were misread and resolved to another element, its matrix would
        // no longer be the identity.
        Handle other = addElement("other");
        SceneElement::Matrix m;
        // The rotation gives entries with long fractions, and the translation mixes a tiny
        // negative, a short and a long value, so lost digits in the written line would show.
        m.setRotation(SceneElement::Vector3(0, 0, 1), 0.3);
        m.setTranslation(0.1, -2.5e-7, 1234.5678901234);
        source->setTransformMatrix(m);
        const QString line = Transform::getCommandString(source.get());
        // Without this reset the comparison below would pass even if the line did nothing.
        source->setTransformMatrix(SceneElement::Matrix::identity());
        QVERIFY2(run(line), qPrintable(line));
        // qFuzzyCompare is relative and useless around zero, so both sides are shifted by 1.0. An
        // entry that returns as 1e-17 instead of 0 then compares as 1.0 against 1.0.
        for (int i = 0; i < 16; ++i)
            QVERIFY(qFuzzyCompare(1.0 + (*source->getTransformMatrix())[i], 1.0 + m[i]));
        QVERIFY(other->getTransformMatrix()->isIdentity());
    }

    void recordedTransformLeavesTheElement()
    {
        Handle a = addElement("A, (b)");
        a->setTransformMatrix(SceneElement::Matrix::translation(1, 2, 3));
        // The command keeps the matrix the element had at this moment, (1, 2, 3), and the caller
        // owns the command. Later changes to the element do not alter what was recorded.
        std::unique_ptr<qel::main::Command> recorded(Transform::getTransformCommand(a.get()));
        QCOMPARE(recorded->getSelectedParameterSetId(), 0);
        a->setTransformMatrix(SceneElement::Matrix::identity());
        // Executing the recorded command must not apply the matrix again: the element was put back
        // to the identity above and has to stay there.
        recorded->execute();
        QVERIFY(a->getTransformMatrix()->isIdentity());
        // Its line replays the move.
        QVERIFY(run(recorded->buildScriptLine()));
        QCOMPARE(position(a), SceneElement::Vector3(1, 2, 3));
    }

    // translate ---------------------------------------------------------------------------

    void translateMoves_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("scaling");
        // The numbers in the line are multiplied by scaling and divided by measuring. With 2.0 and
        // 4.0, the input (1, 2, 3) becomes (0.5, 1, 1.5).
        QTest::addColumn<double>("measuring");
        QTest::addColumn<SceneElement::Vector3>("expected");
        QTest::newRow("absolute") << "translate(A,1,2,3,1)" << 1.0 << 1.0 << SceneElement::Vector3(1, 2, 3);
        // A last argument of 0 makes the move relative. The element starts at x = 10, so x ends at
        // 10 + 1 = 11; with 1 the numbers are the new position.
        QTest::newRow("relative") << "translate(A,1,2,3,0)" << 1.0 << 1.0 << SceneElement::Vector3(11, 2, 3);
        // A move by nothing still takes the full path: it sends the same four events and leaves
        // one undo entry.
        QTest::newRow("relative by nothing") << "translate(A,0,0,0,0)" << 1.0 << 1.0 << SceneElement::Vector3(10, 0, 0);
        QTest::newRow("scaled to the scene") << "translate(A,1,2,3,1)" << 2.0 << 1.0 << SceneElement::Vector3(2, 4, 6);
        QTest::newRow("in the user's unit") << "translate(A,1,2,3,1)" << 2.0 << 4.0
                                            << SceneElement::Vector3(0.5, 1, 1.5);
        QTest::newRow("focused element") << "translate(1,2,3,0)" << 1.0 << 1.0 << SceneElement::Vector3(11, 2, 3);
    }
    void translateMoves()
    {
        QFETCH(QString, line);
        QFETCH(double, scaling);
        QFETCH(double, measuring);
        QFETCH(SceneElement::Vector3, expected);
        Handle a = addElement("A");
        a->setTransformMatrix(SceneElement::Matrix::translation(10, 0, 0));
        scene()->setFocus(a);
        scene()->forceScaleFactor(scaling);
        scene()->setMeasuring(measuring);
        // Created after the setup, so that placing the element at (10, 0, 0) is not among the
        // recorded events.
        EventRecorder rec;
        for (auto id : {ev::SCENE_TRANSFORM_LOCKED, ev::SCENE_ELEMENT_TRANSFORM_START, ev::SCENE_ELEMENT_TRANSFORM_FINISH,
                        ev::SCENE_TRANSFORM_UNLOCKED})
            rec.listen(id);
        QVERIFY(run(line));
        QCOMPARE(position(a), expected);
        // Locked, start, finish, unlocked: the lock has to enclose the move, so the first and last
        // records are checked by id, and the lock must be released afterwards.
        QCOMPARE(rec.records.size(), size_t(4));
        QCOMPARE(rec.records.front().id, ev::SCENE_TRANSFORM_LOCKED);
        QCOMPARE(rec.records.back().id, ev::SCENE_TRANSFORM_UNLOCKED);
        QVERIFY(!scene()->isTransformLocked());

        QCOMPARE(undo()->getUndoCount(), 1);
        QVERIFY(undo()->undo());
        QCOMPARE(position(a), SceneElement::Vector3(10, 0, 0));
        QVERIFY(undo()->redo());
        QCOMPARE(position(a), expected);
    }

    void translateRefusals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("logged");
        QTest::newRow("unknown element") << "translate(nobody,1,2,3,1)" << "Scene element 'nobody' does not exist";
        // This row depends on the test setting no focus; the form without a name has nothing to
        // act on then.
        QTest::newRow("no focus") << "translate(1,2,3,1)" << "No selected element";
        QTest::newRow("fixed element") << "translate(Fixed,1,2,3,1)" << "Element 'Fixed' is not transformable";
    }
    void translateRefusals()
    {
        QFETCH(QString, line);
        QFETCH(QString, logged);
        static_cast<TestElement *>(addElement("Fixed").get())->setTransformable(false);
        testsupport::CapturedLog log;
        QCOMPARE(commandtest::runFailure(line), logged);
        QVERIFY(log.sink->contains(logged));
        QCOMPARE(undo()->getUndoCount(), 0);
    }

    void translateLineRoundTrips_data() { addNames(); }
    void translateLineRoundTrips()
    {
        QFETCH(QString, name);
        Handle moved = addElement(name);
        Handle other = addElement("v2");
        const QString line = Translate::buildCommandString(name, 1.5, -2, 1e-3, true);
        QVERIFY2(run(line), qPrintable(line));
        QCOMPARE(position(moved), SceneElement::Vector3(1.5, -2, 1e-3));
        QCOMPARE(position(other), SceneElement::Vector3(0, 0, 0));
    }

    void plainNamesReadAsBefore()
    {
        QCOMPARE(Translate::buildCommandString("M", 1, 2.5, -3, false), QString("translate(M,1,2.5,-3,0)"));
        // Two overloads are covered: numeric axis components are written as given, while bool
        // flags become 1 or 0. Both write a 1 before the last number, which follows the final
        // argument.
        QCOMPARE(Rotate::buildCommandString("M", 0.5, 0, 0, 12.25, true), QString("rotate(M,0.5,0,0,12.25,1,1)"));
        QCOMPARE(Rotate::buildCommandString("M", true, false, false, 45, false), QString("rotate(M,1,0,0,45,1,0)"));
        QCOMPARE(Rotate::buildCommandString("a,b", true, false, false, 45, false),
                 QString("rotate(\"a,b\",1,0,0,45,1,0)"));
    }

    void aVetoedMoveFailsTheLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("translate to") << "translate(A,0,0,2,1)";
        QTest::newRow("translate by") << "translate(A,1,0,0,0)";
        QTest::newRow("translate the focused") << "translate(0,3,0,0)";
        QTest::newRow("rotate to") << "rotate(A,0,0,1,30,1,1)";
        QTest::newRow("rotate by") << "rotate(A,1,0,0,0.5,0,0)";
        QTest::newRow("rotate the focused") << "rotate(0,1,0,45,1,0)";
    }
    void aVetoedMoveFailsTheLine()
    {
        // A listener (the real-time collision check) refuses the move: the element stays,
        // and the line says so instead of passing for done.
        QFETCH(QString, line);
        Handle a = addElement("A");
        // A placement off the identity, so that a turn "to" an angle is a move as well.
        a->setTransformMatrix(SceneElement::Matrix::translation(1, 2, 3));
        scene()->setFocus(a);
        const QList<double> before = entries(*a->getTransformMatrix());
        const int owner = 0;
        auto *events = qel::main::EventManager::getInstance();
        // The event data points to a bool that the sender reads after the listeners have run;
        // writing false refuses the move. The registration is limited to this element, and the
        // address of owner identifies it again for removal.
        events->registerEventFunction(
            ev::SCENE_ELEMENT_TRANSFORM_STARTING,
            qel::main::EventFunction([](qel::main::Event *event) { *static_cast<bool *>(event->getData()) = false; }),
            &owner, a.get());
        const QString failure = commandtest::runFailure(line);
        // Removed before the first check, because a failing QVERIFY returns from the function and
        // would leave a listener registered under the address of a dead local variable.
        events->unregisterEventFunction(ev::SCENE_ELEMENT_TRANSFORM_STARTING, &owner, a.get());
        QVERIFY2(failure.contains(QStringLiteral("The move of 'A' was refused")), qPrintable(failure));
        // Where it is switched off: the command and the menu entry.
        QVERIFY2(failure.contains(QStringLiteral("\"setrealtimecollision\"")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("Settings \u2192 Collision \u2192 Realtime collision settings")),
                 qPrintable(failure));
        QCOMPARE(entries(*a->getTransformMatrix()), before);
        QVERIFY(!scene()->isTransformLocked());
        // Once nothing vetoes, the same line moves the element and passes.
        QVERIFY2(commandtest::runFailure(line).isEmpty(), qPrintable(line));
        QVERIFY(entries(*a->getTransformMatrix()) != before);
    }

    void aSelectedElementIsTranslatedByTheFocusedForm_data()
    {
        QTest::addColumn<QString>("between"); // a line run between the two, or none
        QTest::newRow("one after the other") << QString();
        QTest::newRow("with a line between") << "selectsceneelements([B])";
    }
    void aSelectedElementIsTranslatedByTheFocusedForm()
    {
        // Regression: the focused-element form moved nothing and said nothing.
        QFETCH(QString, between);
        Handle a = addElement("A");
        Handle b = addElement("B");
        QVERIFY(run(QStringLiteral("selectsceneelements([A])")));
        // Selecting B and then A again shows that the focused form acts on the latest selection
        // and not on an earlier one.
        if (!between.isEmpty()) {
            QVERIFY(run(between));
            QVERIFY(run(QStringLiteral("selectsceneelements([A])")));
        }
        QVERIFY(run(QStringLiteral("translate(0,0,2,1)")));
        QCOMPARE(position(a), SceneElement::Vector3(0, 0, 2));
        QCOMPARE(position(b), SceneElement::Vector3(0, 0, 0));
        // Nothing selected: the line fails and says why.
        QVERIFY(run(QStringLiteral("selectsceneelements()")));
        testsupport::CapturedLog log;
        QVERIFY(!run(QStringLiteral("translate(0,0,5,1)")));
        QVERIFY(log.sink->contains(QStringLiteral("No selected element")));
        QCOMPARE(position(a), SceneElement::Vector3(0, 0, 2));
    }

    void translateActionFollowsFocusAndLock()
    {
        std::unique_ptr<qel::main::Command> primary = command("translate(1,2,3,1)");
        auto *descriptor = primary->getCommandGUIDescriptors().back();
        QCOMPARE(descriptor->getUseOnly(), 1);
        Handle a = addElement("A");
        Handle fixed = addElement("Fixed");
        static_cast<TestElement *>(fixed.get())->setTransformable(false);
        scene()->setFocus(a);
        QVERIFY(descriptor->isQActionEnabled());
        // The lock disables the command as well as its action. An unsuitable focus is checked on
        // the action alone, at the end of the test.
        scene()->transformLock();
        QVERIFY(primary->isDisabled());
        QVERIFY(!descriptor->isQActionEnabled());
        scene()->transformUnlock();
        QVERIFY(!primary->isDisabled());
        QVERIFY(descriptor->isQActionEnabled());
        scene()->setFocus(fixed);
        QVERIFY(!descriptor->isQActionEnabled());
    }

    // non-finite numbers --------------------------------------------------------------------

    void nonFiniteNumbersAreRefused_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("translate nan") << "translate(A,nan,0,0,1)";
        QTest::newRow("translate inf") << "translate(A,0,inf,0,1)";
        QTest::newRow("translate -inf") << "translate(A,0,0,-inf,0)";
        QTest::newRow("rotate nan angle") << "rotate(A,0,0,1,nan,1,0)";
        QTest::newRow("rotate inf axis") << "rotate(A,inf,0,1,10,1,0)";
        QTest::newRow("transform nan") << "transform(A,[nan,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1])";
        QTest::newRow("transform inf") << "transform(A,[1,0,0,0,0,1,0,0,0,0,1,0,inf,0,0,1])";
        QTest::newRow("origintranslate nan") << "origintranslate(nan,0,0)";
        QTest::newRow("measure inf") << "measure(inf)";
        QTest::newRow("measure nan point") << "measure(10,[0,0,nan],[0,0,4])";
        QTest::newRow("alignmodels nan") << "alignmodels(nan)";
    }
    void nonFiniteNumbersAreRefused()
    {
        QFETCH(QString, line);
        Handle a = addElement("A");
        // The line is turned down while it is being read, so no command comes into being and
        // nothing can be executed.
        QVERIFY(!command(line));
        QVERIFY(a->getTransformMatrix()->isIdentity());
    }

    /// A value put into a parameter by other code, not read from text, is refused as well.
    void nonFiniteValuesAreAParameterFailure_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<int>("level");
        // The level differs by command: translate reports the bad parameter as a Notice, rotate
        // and transform as a Warning.
        QTest::newRow("translate") << "translate(A,1,0,0,1)" << "y" << int(qel::log::Notice);
        QTest::newRow("rotate") << "rotate(A,0,0,1,10,1,1)" << "angle" << int(qel::log::Warning);
        QTest::newRow("transform") << "transform(A,[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1])" << "matrix"
                                   << int(qel::log::Warning);
    }
    void nonFiniteValuesAreAParameterFailure()
    {
        QFETCH(QString, line);
        QFETCH(QString, parameter);
        QFETCH(int, level);
        Handle a = addElement("A");
        std::unique_ptr<qel::main::Command> made = command(line);
        QVERIFY(made);
        qel::main::AbstractParameter *target = made->getSelectedParameterSet()->findParameter(parameter);
        QVERIFY(target);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The native value must have the parameter's own type: a double for "y" and "angle", a
        // vector of 16 for "matrix". In the vector the NaN sits at index 12, the x translation.
        if (target->getTypeInfo() == typeid(double)) {
            QVERIFY(target->setNativeValue(new double(nan)));
        } else {
            auto *values = new std::vector<double>(16, 0.0);
            (*values)[12] = nan;
            QVERIFY(target->setNativeValue(values));
        }
        testsupport::CapturedLog log;
        // The command was built from a valid line, so this check has to happen on execution. It
        // must throw before the element or the undo stack is touched.
        QVERIFY_EXCEPTION_THROWN(made->execute(), qel::Exception);
        QVERIFY(log.sink->contains("Parameter failure", level));
        QVERIFY(a->getTransformMatrix()->isIdentity());
        QCOMPARE(undo()->getUndoCount(), 0);
    }
};

// Generates main(). The .moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TstTransformCommands)
#include "tst_transformcommands.moc"
