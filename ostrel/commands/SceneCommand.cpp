/*
 * Keeps a command's idea of the focused element, and the state of its menu actions, in step with
 * the scene. Focus and transform lock events arrive in the thread that fires them, update
 * m_FocusedElement or m_TransformLocked, and then, except when the lock is taken, call the derived
 * focusChanged. Changes made through forEachAction are carried over to the thread that owns the
 * action.
 */
#include "ostrel/commands/SceneCommand.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QAction>
#include <QCoreApplication>
#include <QThread>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/scenecommand";

// False as well while there is no application object, so no action is made that early.
bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}
} // namespace

SceneCommand::SceneCommand(qel::main::CommandDescriptor *descriptor, qel::main::CommandGUIDescriptor *guiDescriptor)
    : qel::main::Command(descriptor, guiDescriptor)
{
    m_CommandExecution = InApplicationThread;
    if (qel::scene::GlobalScene::exists()) {
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        if (scene)
            m_FocusedElement = scene->getFocusedNode().get();
    }
    // focusChanged is not called from here, since the derived part does not exist yet. A derived
    // constructor that wants its actions set at once calls it itself, as SelectFace does.
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::scene::SCENE_ELEMENT_FOCUSED, this,
                                                                  &SceneCommand::sceneElementFocused);
}

SceneCommand::~SceneCommand()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

qel::main::Command *SceneCommand::clone() const
{
    qel::main::Command *copy = qel::main::Command::clone();
    if (!copy) {
        QEL_LOG(qel::log::Error, Category, "bad things!");
        return nullptr;
    }
    // The new instance has seeded itself with the global focus of this moment, which may differ
    // from the element this command holds, so it is overwritten. focusChanged does not run on the
    // copy for this.
    if (auto *sceneCopy = dynamic_cast<SceneCommand *>(copy))
        sceneCopy->m_FocusedElement = m_FocusedElement;
    return copy;
}

void SceneCommand::forEachAction(const std::function<void(QAction *)> &function)
{
    const bool makeActions = onApplicationThread();
    for (qel::main::CommandGUIDescriptor *descriptor : getCommandGUIDescriptors()) {
        QAction *action = makeActions ? descriptor->getQAction() : descriptor->existingQAction();
        if (!action)
            continue;
        // The queued lambda copies the function because it runs after this call may have returned.
        // A caller in another thread must not expect the action to have changed yet.
        if (action->thread() == QThread::currentThread()) {
            function(action);
        } else {
            // An action belongs to the thread that made it; a focus change fired in a command
            // thread reaches it there, in order.
            QMetaObject::invokeMethod(action, [function, action] { function(action); }, Qt::QueuedConnection);
        }
    }
}

void SceneCommand::setCheckable(bool checkable)
{
    forEachAction([checkable](QAction *action) { action->setCheckable(checkable); });
}

void SceneCommand::setChecked(bool checked)
{
    // The checkable test runs in the action's thread, so a setCheckable posted earlier from the
    // same calling thread has already taken effect.
    forEachAction([checked](QAction *action) {
        if (!action->isCheckable()) {
            QEL_LOG(qel::log::Warning, Category, "QAction is not checkable!");
            return;
        }
        action->setChecked(checked);
    });
}

// Nothing has to undo this call: the destructor removes all handlers registered for this object.
void SceneCommand::followTransformLock()
{
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_TRANSFORM_LOCKED, this, &SceneCommand::transformLocked);
    events->registerEventFunction(qel::events::scene::SCENE_TRANSFORM_UNLOCKED, this, &SceneCommand::transformUnlocked);
}

void SceneCommand::transformLocked(qel::main::Event *)
{
    disableCommand(true);
    m_TransformLocked.store(true);
}

void SceneCommand::transformUnlocked(qel::main::Event *)
{
    disableCommand(false);
    // Cleared before focusChanged, which may read it through enableForTransformableFocus; the
    // other way round the action would stay disabled after the unlock.
    m_TransformLocked.store(false);
    focusChanged();
}

void SceneCommand::enableForTransformableFocus()
{
    // Read once, so that the null test and the call below use the same pointer even if a focus
    // event changes the member in between.
    qel::scene::SceneElement *focused = m_FocusedElement;
    const bool usable = focused && !m_TransformLocked.load() && focused->isTransformable();
    // The last descriptor is the one added last, so a derived command that adds another moves this
    // switch to the new entry.
    getCommandGUIDescriptors().back()->enableQAction(usable);
}

void SceneCommand::sceneElementFocused(qel::main::Event *event)
{
    // The cast is unchecked: whoever fires the event must pass a SceneElement pointer or null. A
    // null event counts as focus on nothing.
    auto *element = event ? static_cast<qel::scene::SceneElement *>(event->getData()) : nullptr;
    if (element == m_FocusedElement)
        return;
    m_FocusedElement = element;
    focusChanged();
}

} // namespace scene
} // namespace commands
} // namespace qel
