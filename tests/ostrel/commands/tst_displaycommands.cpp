/*
 * Checks the bounding box toggle, whose actions must follow the focused element, and the script
 * lines setlinecolor and clearselection. The first test drives a command object directly and
 * compares snapshots of its actions after changes in the scene. The other two run script lines and
 * then look at the elements, the log or an observer. The scene is released after each test, so
 * elements do not carry over to the next one.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "ostrel/commands/ShowBoundingBox.h"
#include "ostrel/elements/LinesSceneElement.h"

#include <QAction>
#include <QtTest>

using namespace commandtest;
using qel::commands::scene::ShowBoundingBox;
namespace ev = qel::events::scene;

namespace {

struct ActionState
{
    bool enabled;
    bool checked;
    QString text;
    bool operator==(const ActionState &o) const { return enabled == o.enabled && checked == o.checked && text == o.text; }
};

// Takes a snapshot of the actions in descriptor order. Comparing two such lists also compares
// their length, so a match with both() means exactly two descriptors in the same state.
QList<ActionState> states(qel::main::Command &command)
{
    QList<ActionState> out;
    for (auto *descriptor : command.getCommandGUIDescriptors()) {
        QAction *action = descriptor->getQAction();
        out << ActionState{action->isEnabled(), action->isChecked(), action->text()};
    }
    return out;
}

QList<ActionState> both(bool enabled, bool checked, const QString &text)
{
    return {ActionState{enabled, checked, text}, ActionState{enabled, checked, text}};
}

} // namespace

class TestDisplayCommands : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qel::scene::GlobalScene::release(); }

    void showBoundingBoxFollowsTheFocusedElement()
    {
        ShowBoundingBox command;
        const QString show = ShowBoundingBox::ShowText, hide = ShowBoundingBox::HideText;
        QCOMPARE(states(command), both(false, false, show));

        auto *boxed = addTestElement("Boxed");
        boxed->setHasBox(true);
        auto *plain = addTestElement("Plain");
        scene()->setFocus(boxed);
        QCOMPARE(states(command), both(true, false, show));

        scenetest::EventRecorder events;
        events.listen(ev::SCENE_ELEMENT_BBOX_SHOWN);
        command.execute();
        QVERIFY(boxed->isBoundingBoxVisible());
        QCOMPARE(events.count(ev::SCENE_ELEMENT_BBOX_SHOWN), 1);
        QCOMPARE(states(command), both(true, true, hide));

        // Another path (the scene tree, say) toggles the box: the actions follow, and no
        // triggered signal runs the command again.
        QAction *tool = command.getCommandGUIDescriptors().front()->getQAction();
        // The action goes from checked to unchecked below, which would normally emit toggled(). A
        // count of 0 shows that the command updates it without that signal.
        QSignalSpy toggled(tool, &QAction::toggled);
        boxed->showBoundingBox(false);
        QCOMPARE(states(command), both(true, false, show));
        QCOMPARE(toggled.count(), 0);

        scene()->setFocus(plain);
        QCOMPARE(states(command), both(false, false, show));
        // A direct execute() bypasses the disabled action, so the command itself has to leave an
        // element without a box alone.
        command.execute();
        QVERIFY(!plain->isBoundingBoxVisible());

        // The selection node: disabled, even while a selected element shows its box.
        boxed->showBoundingBox(true);
        qel::scene::Scene::HandleList selection{Handle(boxed), Handle(plain)};
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENTS_SELECTION, &selection, nullptr);
        QCOMPARE(states(command), both(false, false, show));
    }

    void setLineColor_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QColor>("lineColor");
        QTest::addColumn<QString>("logged");
        // Refused rows expect this start colour again. It matches none of the requested colours,
        // so a change made before the refusal would show.
        const QColor start(10, 20, 30);
        QTest::newRow("colour") << "setlinecolor(L,1,0.5,0)" << QColor::fromRgbF(1, 0.5, 0) << QString();
        QTest::newRow("unknown element") << "setlinecolor(Z,1,0,0)" << start << "Element not found";
        QTest::newRow("a model") << "setlinecolor(M,1,0,0)" << start << "Given element isn't a Line!";
        QTest::newRow("component above 1") << "setlinecolor(L,2,0,0)" << start << "Invalid color";
        QTest::newRow("component below 0") << "setlinecolor(L,0,-0.5,0)" << start << "Invalid color";
    }

    void setLineColor()
    {
        QFETCH(QString, line);
        QFETCH(QColor, lineColor);
        QFETCH(QString, logged);
        // M is the wrong kind of element for one of the rows, and its colour must stay the same in
        // all of them.
        auto *model = addGridModel("M", 1, 1);
        const QColor modelColor = model->getModelColor();
        auto *lines = new qel::scene::LinesSceneElement();
        lines->setName("L");
        lines->setColor(QColor(10, 20, 30));
        scene()->addElement(lines);
        testsupport::CapturedLog log;
        // A refused line fails with the reason.
        QCOMPARE(runFailure(line), logged);
        QCOMPARE(lines->getColor(), lineColor);
        QCOMPARE(model->getModelColor(), modelColor);
        if (!logged.isEmpty())
            QVERIFY2(log.sink->contains(logged), qPrintable(logged));
    }

    void clearSelectionClearsEveryModel()
    {
        auto *a = addGridModel("A", 2, 1);
        auto *b = addGridModel("B", 2, 1);
        a->addFaceSelection(std::vector<unsigned int>{0, 1});
        b->addFaceSelection(std::vector<unsigned int>{3});
        // Attached after the faces are selected, so it records what the clearing sends and not the
        // selecting.
        scenetest::CountingObserver observer;
        scene()->attachObserver(&observer);
        QVERIFY(run("clearselection()"));
        QCOMPARE(selectedFaces(a), std::vector<unsigned int>{});
        QCOMPARE(selectedFaces(b), std::vector<unsigned int>{});
        QVERIFY(!observer.received.empty());
        // The observer is a local object that the scene was given by address, so it is detached
        // before that scene is released.
        scene()->detachObserver(&observer);

        // Without models the observers still hear once.
        qel::scene::GlobalScene::release();
        scene()->attachObserver(&observer);
        // Drops the records of the first run, so that the 1 below counts this run alone.
        observer.received.clear();
        QVERIFY(run("clearselection"));
        QCOMPARE(observer.received.size(), std::size_t(1));
        scene()->detachObserver(&observer);
    }
};

QTEST_MAIN(TestDisplayCommands)
#include "tst_displaycommands.moc"
