/*
 * Checks the commands that change what is selected in the scene: selectpoint, selectsceneelements
 * and setselectionmode. Most tests turn a script line into a command, execute it and read the
 * result back from the global scene; where a command has several parameter sets, the set chosen by
 * the interpreter is confirmed first. Starting selections are made by firing
 * SCENE_ELEMENTS_SELECTION, the same event selectsceneelements is expected to send. Refused lines
 * must fail with a reason and leave the earlier state alone. The scene is released after each test
 * function and data row.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "ostrel/commands/SelectPoint.h"
#include "ostrel/commands/SelectSceneElement.h"
#include "ostrel/commands/SetSelectionMode.h"
#include "ostrel/elements/MultipleElementsSelection.h"

#include <QAction>
#include <QActionGroup>
#include <QtTest>

using namespace commandtest;
namespace ev = qel::events::scene;

class TestSelectPointAndElements : public QObject
{
    Q_OBJECT

    QString lastConsoleLine() const
    {
        const QStringList lines = qel::main::Overseer::getInstance()->getOutputConsole()->getLines();
        return lines.isEmpty() ? QString() : lines.last();
    }

private slots:
    void cleanup() { qel::scene::GlobalScene::release(); }

    void selectPoint_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QVector<double>>("point"); // scene position divided by the model's scaling
        QTest::addColumn<qulonglong>("face");

        // Widened to qulonglong because the face column is declared with that type, and a data row
        // accepts a value only if its type matches the column exactly.
        const qulonglong none = qel::scene::SelectedPoint::NoFace;
        // Set 0 takes the numbers without unit conversion, so 1,2,3 is expected back unchanged,
        // whereas set 1 needs 2,4,6 to reach the same point.
        QTest::newRow("set 0: name and coordinates") << "selectpoint(A,1,2,3)" << 0 << QString() << "A"
                                                     << QVector<double>{1, 2, 3} << none;
        // Global scaling 2 (set in init) over measuring 4: the user's values halve.
        QTest::newRow("set 1: first selected model, user units")
            << "selectpoint(2,4,6)" << 1 << QString() << "B" << QVector<double>{1, 2, 3} << none;
        QTest::newRow("set 2: point on a face") << "selectpoint(A,[1,2,3],7)" << 2 << QString() << "A"
                                                << QVector<double>{1, 2, 3} << qulonglong(7);
        // The array needs exactly three values. Two and four are both refused, and no point may be
        // left behind.
        QTest::newRow("set 2: two values") << "selectpoint(A,[1,2],7)" << 2 << "Invalid array" << QString()
                                           << QVector<double>() << none;
        QTest::newRow("set 2: four values") << "selectpoint(A,[1,2,3,4],7)" << 2 << "Invalid array" << QString()
                                            << QVector<double>() << none;
        QTest::newRow("unknown model") << "selectpoint(Z,1,2,3)" << 0 << "Sceneelement 'Z' not found" << QString()
                                       << QVector<double>() << none;
        QTest::newRow("not a model") << "selectpoint(G,1,2,3)" << 0 << "Sceneelement is not a model" << QString()
                                     << QVector<double>() << none;
        QTest::newRow("quoted name") << "selectpoint(\"A, B\",1,2,3)" << 0 << QString() << "A, B"
                                     << QVector<double>{1, 2, 3} << none;
    }

    void selectPoint()
    {
        QFETCH(QString, line);
        QFETCH(int, set);
        QFETCH(QString, logged);
        QFETCH(QString, element);
        QFETCH(QVector<double>, point);
        QFETCH(qulonglong, face);
        addGridModel("A", 1, 1);
        addGridModel("A, B", 1, 1);
        auto *b = addGridModel("B", 1, 1);
        auto *c = addGridModel("C", 1, 1);
        addTestElement("G");
        // Both factors have to be in place before the command runs, because set 1 converts with
        // them: the user's 2 becomes 2 * 2 / 4 = 1. The other sets must ignore them.
        scene()->forceScaleFactor(2.0);
        scene()->setMeasuring(4.0);
        // Two models selected: set 1 takes the first.
        qel::scene::Scene::HandleList selection{Handle(b), Handle(c)};
        // The selection is made through the event, with the list passed by pointer, so the list
        // has to stay alive during the call.
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENTS_SELECTION, &selection, nullptr);

        testsupport::CapturedLog log;
        std::unique_ptr<qel::main::Command> command = interpret(line);
        QVERIFY(command);
        // The set follows from the shape of the arguments: a name and three numbers give 0, three
        // numbers alone give 1, and a name, an array and a face give 2.
        QCOMPARE(command->getSelectedParameterSetId(), set);
        QString failure;
        try {
            command->execute();
        } catch (const qel::Exception &error) {
            failure = error.getMessage();
        }
        const qel::scene::Scene::PointList &points = scene()->getSelectedPoints();
        // A point that was not selected fails the line.
        QCOMPARE(failure.isEmpty(), !element.isEmpty());
        // A refused line is finished here, because it leaves no point and front() on an empty list
        // is undefined.
        if (element.isEmpty()) {
            QVERIFY(points.empty());
            QVERIFY2(log.sink->contains(logged), qPrintable(logged));
            return;
        }
        QCOMPARE(int(points.size()), 1);
        const qel::scene::SelectedPoint &added = *points.front();
        QCOMPARE(added.getElement()->getName(), element);
        QCOMPARE(qulonglong(added.getAssociatedFaceIndex()), face);
        // The expected numbers are free of the model's own scaling, so the factor is multiplied
        // back in before comparing.
        const double s = added.getElement()->getScalingFactor();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(added.getPoint()[std::size_t(i)] * s, point[i]);
    }

    // Runs the line twice: first with nothing selected, then with G selected, which is no model.
    // Both runs must give the same reason and add no point.
    void selectPointOnSelectionWithoutModel()
    {
        addTestElement("G");
        testsupport::CapturedLog log;
        QCOMPARE(commandtest::runFailure("selectpoint(1,2,3)"), QStringLiteral("Please select an model"));
        QVERIFY(log.sink->contains("Please select an model"));
        qel::scene::Scene::HandleList selection{scene()->getSceneElement("G")};
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENTS_SELECTION, &selection, nullptr);
        // Without this the second check would pass on the text logged by the first run.
        log.sink->clear();
        QCOMPARE(commandtest::runFailure("selectpoint(1,2,3)"), QStringLiteral("Please select an model"));
        QVERIFY(log.sink->contains("Please select an model"));
        QVERIFY(scene()->getSelectedPoints().empty());
    }

    void selectPointActionFollowsTheFocus()
    {
        qel::commands::scene::SelectPoint command;
        QVERIFY(!command.getCommandGUIDescriptors().front()->isQActionEnabled());
        QCOMPARE(command.getCommandGUIDescriptors().front()->getUseOnly(), 1);
        auto *model = addGridModel("A", 1, 1);
        scene()->setFocus(model);
        QVERIFY(command.getCommandGUIDescriptors().front()->isQActionEnabled());
        scene()->setFocus(addTestElement("G"));
        QVERIFY(!command.getCommandGUIDescriptors().front()->isQActionEnabled());
    }

    void selectSceneElements_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("set");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("logged");

        // An empty argument list is taken by set 2 and an empty array by set 1, yet both clear the
        // selection as well as the focus.
        QTest::newRow("no argument deselects") << "selectsceneelements()" << 2 << QStringList() << QString()
                                               << QString();
        QTest::newRow("empty list deselects") << "selectsceneelements([])" << 1 << QStringList() << QString()
                                              << QString();
        QTest::newRow("one element takes the focus") << "selectsceneelements([B])" << 1 << QStringList{"B"} << "B"
                                                     << QString();
        // With two elements the focus goes to a grouping node instead of B or C, so the focused
        // column holds that node's type name.
        QTest::newRow("several go below the selection node")
            << "selectsceneelements([B,C])" << 1 << QStringList{"B", "C"}
            << qel::scene::MultipleElementsSelection::TypeName << QString();
        QTest::newRow("quoted name") << "selectsceneelements([\"x,y\"])" << 1 << QStringList{"x,y"} << "x,y"
                                     << QString();
        // B exists but Z does not, and the line is applied as a whole or not at all: B is not
        // selected, and A keeps both selection and focus.
        QTest::newRow("unknown name keeps the selection")
            << "selectsceneelements([B,Z])" << 1 << QStringList{"A"} << "A"
            << "Sceneelement 'Z' to select does not exists";
    }

    void selectSceneElements()
    {
        QFETCH(QString, line);
        QFETCH(int, set);
        QFETCH(QStringList, selected);
        QFETCH(QString, focused);
        QFETCH(QString, logged);
        Handle a(addTestElement("A"));
        addTestElement("B");
        addTestElement("C");
        addTestElement("x,y");
        qel::scene::Scene::HandleList start{a};
        // Selects A before the recorder listens, so this event is not counted and the deselecting
        // rows have something to clear.
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENTS_SELECTION, &start, nullptr);

        scenetest::EventRecorder events;
        events.listen(ev::SCENE_ELEMENTS_SELECTION);
        testsupport::CapturedLog log;
        std::unique_ptr<qel::main::Command> command = interpret(line);
        QVERIFY(command);
        QCOMPARE(command->getSelectedParameterSetId(), set);
        QString failure;
        try {
            command->execute();
        } catch (const qel::Exception &error) {
            failure = error.getMessage();
        }
        // A selection that was not made fails the line.
        QCOMPARE(failure.isEmpty(), logged.isEmpty());

        QStringList names;
        for (const Handle &element : scene()->getSelectedElements())
            names << element->getName();
        QCOMPARE(names, selected);
        // The focus may be a null handle, which maps to an empty string. The grouping node is
        // recognised by its type name, other elements by their own name.
        const Handle &focus = scene()->getFocusedNode();
        QCOMPARE(focus ? (focus->getTypeName() == qel::scene::MultipleElementsSelection::TypeName
                              ? focus->getTypeName()
                              : focus->getName())
                       : QString(),
                 focused);
        // An accepted line sends the event exactly once, even when it clears the selection; a
        // refused one sends none.
        QCOMPARE(events.count(ev::SCENE_ELEMENTS_SELECTION), logged.isEmpty() ? 1 : 0);
        if (!logged.isEmpty())
            QVERIFY(log.sink->contains(logged));
    }

    void selectionMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("type");
        QTest::newRow("none") << 0 << QString() << 0;
        QTest::newRow("model") << 1 << "selectsceneelements" << 1;
        QTest::newRow("face") << 2 << "selectface" << 2;
        // Modes 3 and 4 share the selectpoint command and differ only in the type, whose numbers
        // are crossed: mode 3 gives type 4 and mode 4 gives type 3.
        QTest::newRow("exact point") << 3 << "selectpoint" << 4;
        QTest::newRow("nearest vertex") << 4 << "selectpoint" << 3;
    }

    void selectionMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, command);
        QFETCH(int, type);
        // Starts each row from the face mode, so the row for mode 0 shows that a command set
        // earlier is cleared.
        QVERIFY(run("setselectionmode(2)"));
        QVERIFY(run(QString("setselectionmode(%1)").arg(mode)));
        QCOMPARE(scene()->getCurrentSelectionCommand(), command);
        QCOMPARE(int(scene()->getCurrentSelectionType()), type);
    }

    void invalidSelectionModeKeepsTheMode()
    {
        QVERIFY(run("setselectionmode(2)"));
        // The valid modes are 0 to 4, and these two values lie just outside either end. The
        // command must still be selectface, left by mode 2 above.
        for (const char *line : {"setselectionmode(5)", "setselectionmode(-1)"}) {
            // The line fails with the reason.
            QCOMPARE(runFailure(line), QString("Invalid mode specified"));
            QCOMPARE(scene()->getCurrentSelectionCommand(), QString("selectface"));
        }
    }

    void selectionModeActionsAreOneExclusiveGroup()
    {
        // The registered instance, made first on this thread, holds the group.
        auto *primary = dynamic_cast<qel::commands::scene::SetSelectionMode *>(
            qel::main::CommandRegistry::getInstance()->getCommand("setselectionmode"));
        QVERIFY(primary);
        QActionGroup *group = primary->getActionGroup();
        QVERIFY(group);
        QVERIFY(group->isExclusive());
        QCOMPARE(group->actions().size(), 5);
        // An action of another module joins it.
        QAction foreign("Collision tool");
        // An exclusive group works on the checked state, so the action must be checkable before it
        // is switched on. The action is a local object, and its destructor takes it out of the
        // shared group again.
        foreign.setCheckable(true);
        qel::commands::scene::SetSelectionMode::registerActionForGroup(&foreign);
        QCOMPARE(group->actions().size(), 6);
        foreign.setChecked(true);
        QAction *none = primary->getCommandGUIDescriptors().front()->getQAction();
        // Exclusivity is tested in both directions: checking this action must clear the foreign
        // one, and further down checking the foreign one must clear this.
        none->setChecked(true);
        QVERIFY(!foreign.isChecked());
        // Instances made for single runs keep out of the group.
        QVERIFY(run("setselectionmode(1)"));
        {
            qel::commands::scene::SetSelectionMode other;
            // A further instance gets no group while the registered one holds it, so its actions
            // cannot add to the count of six or uncheck anything there.
            QVERIFY(!other.getActionGroup());
        }
        QCOMPARE(group->actions().size(), 6);
        foreign.setChecked(true);
        QVERIFY(!none->isChecked());
        QCOMPARE(primary->getCommandGUIDescriptors().front()->getShortcut(), QKeySequence("Ctrl+1"));
        QCOMPARE(primary->getCommandGUIDescriptors().back()->getShortcut(), QKeySequence("Ctrl+5"));
    }
};

QTEST_MAIN(TestSelectPointAndElements)
#include "tst_selectpointandelements.moc"
