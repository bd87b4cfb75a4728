/*
 * Shows a command's state on its menu action without setting off the action's signals. Both
 * setters end in onAction, which looks up the action, wraps the change in a signal blocker and
 * runs it at once or queues it to the thread the action lives in.
 */
#include "menrith/gui/ActionState.h"

#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/util/WorkerDelegate.h"

#include <QAction>
#include <QPointer>
#include <QSignalBlocker>
#include <QThread>

#include <functional>

namespace qel {
namespace gui {
namespace trajectory {

namespace {

void onAction(qel::main::CommandGUIDescriptor *descriptor, const std::function<void(QAction *)> &change)
{
    if (!descriptor)
        return;
    QAction *action = qel::util::WorkerDelegate::isApplicationThread() ? descriptor->getQAction()
                                                                        : descriptor->existingQAction();
    if (!action)
        return;
    // The blocker lives inside the wrapper, so signals are blocked only while the change runs,
    // also when that happens later. change is captured by value because the caller's function
    // object may be gone by then.
    auto blocked = [change](QAction *a) {
        const QSignalBlocker blocker(a);
        change(a);
    };
    if (action->thread() == QThread::currentThread()) {
        blocked(action);
        return;
    }
    // The action may be deleted before the queued call runs; QPointer then turns null and the
    // change is dropped.
    QPointer<QAction> guarded(action);
    QMetaObject::invokeMethod(
        action,
        [guarded, blocked] {
            if (guarded)
                blocked(guarded.data());
        },
        Qt::QueuedConnection);
}

} // namespace

void setActionChecked(qel::main::CommandGUIDescriptor *descriptor, bool checked)
{
    onAction(descriptor, [checked](QAction *action) { action->setChecked(checked); });
}

void setActionCheckedAndText(qel::main::CommandGUIDescriptor *descriptor, bool checked, const QString &text)
{
    if (descriptor)
        descriptor->setText(text);
    setActionChecked(descriptor, checked);
}

bool isActionChecked(const qel::main::CommandGUIDescriptor *descriptor)
{
    const QAction *action = descriptor ? descriptor->existingQAction() : nullptr;
    return action && action->isChecked();
}

} // namespace trajectory
} // namespace gui
} // namespace qel
