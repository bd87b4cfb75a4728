#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <atomic>
#include <functional>

class QAction;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class SceneElement;
}

namespace commands {
namespace scene {

/// Base of the commands that act on the scene element that has the focus.
///
/// The command follows "SCENE_ELEMENT_FOCUSED" for as long as it lives; every change of
/// the focused element, the change to none included, reaches focusChanged, where the
/// derived command enables itself and updates its actions. A new instance starts with the
/// element that has the focus in the global scene at its construction (none when there is
/// no global scene yet): the framework runs script lines and menu entries on fresh
/// instances, which must act on the focus the user sees.
///
/// m_FocusedElement holds no reference: the scene owns the element and focuses none before
/// an element leaves it. It is written by the event handler (in the firing thread) and read
/// by execute in a command thread without a lock.
class OSTREL_EXPORT SceneCommand : public qel::main::Command
{
public:
    /// Takes both descriptors over; the GUI descriptor may be null.
    SceneCommand(qel::main::CommandDescriptor *descriptor, qel::main::CommandGUIDescriptor *guiDescriptor);
    ~SceneCommand() override;

    /// A new instance from the registered creator carrying the selected values and this
    /// command's focused element; null (logged) when the framework makes none.
    qel::main::Command *clone() const override;

    qel::scene::SceneElement *getFocusedElement() const { return m_FocusedElement; }

protected:
    /// Makes the action of every GUI descriptor checkable (or not).
    void setCheckable(bool checkable);
    /// Checks every checkable action; a non-checkable one is logged and skipped.
    void setChecked(bool checked);
    /// Calls the function on the action of every GUI descriptor, in the action's thread
    /// (queued when that is another one). Actions are made only on the application thread;
    /// elsewhere only the actions that exist already are touched.
    void forEachAction(const std::function<void(QAction *)> &function);

    /// The focused element changed (m_FocusedElement holds the new one, possibly null).
    virtual void focusChanged() = 0;

    /// From now on the command is disabled while the scene's transforms are locked; when
    /// the lock is released it is enabled and focusChanged runs again.
    void followTransformLock();
    bool isTransformLocked() const { return m_TransformLocked.load(); }
    /// Enables the action of the last GUI descriptor exactly when a transformable element
    /// has the focus and the scene's transforms are not locked.
    void enableForTransformableFocus();

    qel::scene::SceneElement *m_FocusedElement = nullptr;

private:
    void sceneElementFocused(qel::main::Event *event);
    void transformLocked(qel::main::Event *event);
    void transformUnlocked(qel::main::Event *event);

    /// Written by the lock handlers in the thread that takes or frees the lock.
    std::atomic<bool> m_TransformLocked{false};
};

} // namespace scene
} // namespace commands
} // namespace qel
