/*
 * Checks how scene commands keep track of the focused element and how their actions show it, using
 * a small probe command and the real hide command. Focus and selection reach the commands as
 * events of the shared EventManager, so a command object created in a test follows changes made by
 * the scene or by another command. The hide tests run one instance from a script line and watch a
 * second one for text, check marks and the disabled state. The global scene is reset after every
 * test.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "kernel/main/commands/CommandRegistry.h"
#include "ostrel/commands/HideSceneElement.h"
#include "ostrel/commands/SceneCommand.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/scene/GlobalScene.h"

#include <QAction>
#include <QtTest>

#include <memory>

using namespace scenetest;
using qel::commands::scene::HideSceneElement;
using qel::commands::scene::SceneCommand;
using qel::main::CommandGUIDescriptor;
namespace ev = qel::events::scene;

namespace {

/// Counts focus changes; its second action is not checkable.
class ProbeCommand : public SceneCommand
{
public:
    // The tool bar descriptor comes first and the context menu one last, which is what front() and
    // back() mean in the tests.
    ProbeCommand()
        : SceneCommand(new qel::main::CommandDescriptor("probe", "sceneprobe"),
                       new CommandGUIDescriptor(CommandGUIDescriptor::ToolBar, "Element", 1, "sceneprobe", "Probe"))
    {
        setCheckable(true);
        addCommandGUIDescriptor(new CommandGUIDescriptor(CommandGUIDescriptor::ContextMenu, "scenetree", 0,
                                                         "sceneprobe", "Probe"));
    }
    void execute() override {}
    // Lets a test call setChecked from outside with a chosen state.
    void check(bool on) { setChecked(on); }
    int changes = 0;

protected:
    // Counts the notifications, so a test can tell a real change of focus from a repeated event.
    void focusChanged() override { ++changes; }
};

// The states come in the order of the descriptors: tool bar action first, context menu action
// last.
QList<bool> checkStates(qel::main::Command &command)
{
    QList<bool> out;
    for (CommandGUIDescriptor *d : command.getCommandGUIDescriptors())
        out << d->getQAction()->isChecked();
    return out;
}

// The list is taken by value, because the event needs the address of a list that can be changed
// and that lives until fireEvent returns.
void select(SceneElement::HandleList list)
{
    qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENTS_SELECTION, &list, nullptr);
}

} // namespace

class TstSceneCommand : public QObject
{
    Q_OBJECT

private slots:
    // A focus left over from one test would be picked up by the commands the next one creates.
    void cleanup() { commandtest::resetScene(); }

    // The probe exists before the focus changes, so it learns of A through the event. The count
    // goes to 1 for A, stays at 1 for the repeated event and reaches 2 when the focus is lost.
    void focusFollowsTheScene()
    {
        ProbeCommand probe;
        QCOMPARE(probe.getFocusedElement(), nullptr);
        Handle a = commandtest::addElement("A");
        qel::scene::GlobalScene::get()->setFocus(a);
        QCOMPARE(probe.getFocusedElement(), a.get());
        QCOMPARE(probe.changes, 1);
        // The same element again is no change.
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENT_FOCUSED, a.get(), nullptr);
        QCOMPARE(probe.changes, 1);
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENT_FOCUSED, nullptr, nullptr);
        QCOMPARE(probe.getFocusedElement(), nullptr);
        QCOMPARE(probe.changes, 2);
    }

    // Here the focus is set before the probe exists. No event reaches it, so it must ask the scene
    // while it is being constructed.
    void newInstanceStartsWithTheSceneFocus()
    {
        Handle a = commandtest::addElement("A");
        qel::scene::GlobalScene::get()->setFocus(a);
        ProbeCommand probe;
        QCOMPARE(probe.getFocusedElement(), a.get());
    }

    void setCheckedSkipsNonCheckableActions()
    {
        testsupport::CapturedLog log;
        ProbeCommand probe;
        // The constructor made the command checkable, so the second action has to be switched back
        // by hand.
        probe.getCommandGUIDescriptors().back()->getQAction()->setCheckable(false);
        probe.check(true);
        QCOMPARE(checkStates(probe), (QList<bool>{true, false}));
        // Exactly one warning: the first action is checked without a message, and the second is
        // skipped with one.
        QCOMPARE(log.sink->records().size(), 1);
        QVERIFY(log.sink->contains("QAction is not checkable!", qel::log::Warning));
    }

    void cloneCarriesTheFocus()
    {
        Handle a = commandtest::addElement("A");
        Handle b = commandtest::addElement("B");
        qel::scene::GlobalScene::get()->setFocus(a);
        HideSceneElement command;
        // The command hears of "B" while the scene still focuses "A": the copy must carry
        // the command's focus, not pick up the scene's.
        qel::main::EventManager::getInstance()->fireEvent(ev::SCENE_ELEMENT_FOCUSED, b.get(), nullptr);
        // The copy belongs to the caller, hence the unique_ptr.
        std::unique_ptr<qel::main::Command> copy(command.clone());
        QVERIFY(copy);
        QCOMPARE(static_cast<SceneCommand *>(copy.get())->getFocusedElement(), b.get());
    }

    void hideFollowsFocusAndVisibility()
    {
        // This instance is never executed. It has to follow the changes that the commands run from
        // script lines make to the element.
        HideSceneElement command;
        QVERIFY(command.isDisabled());
        Handle a = commandtest::addElement("A");
        auto scene = qel::scene::GlobalScene::get();
        scene->setFocus(a);
        QVERIFY(!command.isDisabled());
        QCOMPARE(checkStates(command), (QList<bool>{false, false}));
        QCOMPARE(command.getText(), HideSceneElement::HideText);

        std::unique_ptr<qel::main::Command> run = commandtest::command("hidesceneelement()");
        QVERIFY(run);
        run->execute();
        QVERIFY(!a->isVisible());
        // Both actions of the watching command are checked once A is hidden, and the text now
        // offers to show it.
        QCOMPARE(checkStates(command), (QList<bool>{true, true}));
        QCOMPARE(command.getText(), HideSceneElement::ShowText);
        QCOMPARE(command.getCommandGUIDescriptors().front()->getQAction()->text(), HideSceneElement::ShowText);

        // The same line without parentheses is accepted too. Running it a second time makes A
        // visible again.
        run = commandtest::command("hidesceneelement");
        run->execute();
        QVERIFY(a->isVisible());
        QCOMPARE(checkStates(command), (QList<bool>{false, false}));

        // Removing the focused element takes the focus away, so the command is disabled and falls
        // back to its hide text.
        scene->removeElement(a);
        QVERIFY(command.isDisabled());
        QCOMPARE(command.getText(), HideSceneElement::HideText);
    }

    // A exists but is not focused. The command must neither hide it nor send an event.
    void hideWithoutFocusDoesNothing()
    {
        Handle a = commandtest::addElement("A");
        EventRecorder rec;
        rec.listen(ev::SCENE_ELEMENT_HIDDEN);
        commandtest::command("hidesceneelement()")->execute();
        QVERIFY(a->isVisible());
        QCOMPARE(rec.records.size(), size_t(0));
    }

    // Every selected element is switched by itself: A is visible and gets hidden, B is hidden and
    // gets shown. Since the two differ, the command has no single state to offer and shows its
    // unknown text.
    void hideTogglesEachSelectedElement()
    {
        HideSceneElement command;
        Handle a = commandtest::addElement("A");
        Handle b = commandtest::addElement("B");
        b->setVisible(false);
        select({a, b});
        auto scene = qel::scene::GlobalScene::get();
        QCOMPARE(scene->getFocusedNode()->getTypeName(), qel::scene::MultipleElementsSelection::TypeName);
        QCOMPARE(command.getText(), HideSceneElement::UnknownText);
        EventRecorder rec;
        rec.listen(ev::SCENE_ELEMENT_HIDDEN);
        rec.listen(ev::SCENE_ELEMENT_SHOWN);
        commandtest::command("hidesceneelement()")->execute();
        QVERIFY(!a->isVisible());
        QVERIFY(b->isVisible());
        // One hidden event for A and one shown event for B.
        QCOMPARE(rec.records.size(), size_t(2));
        // After the switch the selection is still mixed, so neither action is checked.
        QCOMPARE(checkStates(command), (QList<bool>{false, false}));
    }

    // Looks up the command in the registry by name, without creating one, and checks the two
    // places where it appears: the Element tool bar with the shortcut H, and the context menu of
    // the scene tree.
    void registeredWithMenus()
    {
        auto *registry = qel::main::CommandRegistry::getInstance();
        qel::main::Command *primary = registry->getCommand("hidesceneelement");
        QVERIFY(primary);
        const auto &descriptors = primary->getCommandGUIDescriptors();
        QCOMPARE(descriptors.size(), size_t(2));
        QCOMPARE(descriptors.front()->getGUIFlag(), int(CommandGUIDescriptor::ToolBar));
        QCOMPARE(descriptors.front()->getMenu(), QString("Element"));
        QCOMPARE(descriptors.front()->getShortcut(), QKeySequence("H"));
        QCOMPARE(descriptors.back()->getGUIFlag(), int(CommandGUIDescriptor::ContextMenu));
        QCOMPARE(descriptors.back()->getMenu(), QString("scenetree"));
        QVERIFY(descriptors.front()->getQAction()->isCheckable());
    }
};

QTEST_MAIN(TstSceneCommand)
#include "tst_scenecommand.moc"
