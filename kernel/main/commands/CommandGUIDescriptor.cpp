/*
 * Holds the caption, shortcut, enabled and checkable state of a menu or tool bar entry and mirrors
 * them into a QAction that is made on demand. Setters store the value first and then change the
 * action if there is one; otherwise getQAction applies the stored state later. Changes from a
 * foreign thread are queued to the action's thread. The mutex is recursive, so a setter can be
 * entered again from code that a change to the action triggers.
 */
#include "kernel/main/commands/CommandGUIDescriptor.h"

#include <QAction>
#include <QCoreApplication>
#include <QThread>

namespace qel {
namespace main {

CommandGUIDescriptor::CommandGUIDescriptor(int guiFlag, const QString &menu, int order, const QString &scriptName,
                                           const QString &text, const QIcon &icon)
    : m_GUIFlag(guiFlag), m_Menu(menu), m_Order(order), m_ScriptName(scriptName.trimmed().toLower()),
      m_Text(text), m_Icon(icon)
{
}

CommandGUIDescriptor::CommandGUIDescriptor(int guiFlag, const QString &menu, int order, const QString &scriptName,
                                           const QString &text, QIcon *icon)
    : CommandGUIDescriptor(guiFlag, menu, order, scriptName, text, icon ? *icon : QIcon())
{
    // The delegated constructor has copied the icon by now, so the original can go.
    delete icon;
}

CommandGUIDescriptor::~CommandGUIDescriptor()
{
    // The guarded pointer is null when no action was made or when something else, such as a parent
    // object, has deleted it already.
    QAction *action = mp_Action.data();
    if (!action)
        return;
    // The action may live in a menu on the GUI thread; let that thread delete it.
    if (action->thread() == QThread::currentThread())
        delete action;
    else
        action->deleteLater();
}

QString CommandGUIDescriptor::getText() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Text;
}

QAction *CommandGUIDescriptor::getQAction()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Also true after the earlier action was deleted elsewhere; a new one is then made from the
    // stored state.
    if (!mp_Action) {
        auto *action = new QAction(m_Icon, m_Text);
        action->setShortcut(m_Shortcut);
        action->setEnabled(m_Enabled);
        action->setCheckable(m_Checkable);
        QCoreApplication *application = QCoreApplication::instance();
        // An object can be pushed to another thread only from the one it lives in, so the move is
        // done here by the creating thread, while the action still has no parent.
        if (application && action->thread() != application->thread())
            action->moveToThread(application->thread());
        mp_Action = action;
    }
    return mp_Action.data();
}

QAction *CommandGUIDescriptor::existingQAction() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return mp_Action.data();
}

void CommandGUIDescriptor::applyToAction(const std::function<void(QAction *)> &change)
{
    // The setters call this with m_Mutex held, so the action pointer is read under the lock.
    QAction *action = mp_Action.data();
    if (!action)
        return;
    if (action->thread() == QThread::currentThread()) {
        change(action);
        return;
    }
    // The queued call captures the guarded action and the change but not this descriptor, so it
    // stays valid if the descriptor or the action goes before it is delivered.
    QPointer<QAction> guarded(action);
    QMetaObject::invokeMethod(
        action,
        [guarded, change] {
            if (guarded)
                change(guarded.data());
        },
        Qt::QueuedConnection);
}

void CommandGUIDescriptor::enableQAction(bool enable)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Stored even when no action exists yet, so that one made later starts in this state.
    m_Enabled = enable;
    applyToAction([enable](QAction *action) { action->setEnabled(enable); });
}

bool CommandGUIDescriptor::isQActionEnabled() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Enabled;
}

void CommandGUIDescriptor::setCheckable(bool checkable)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Checkable = checkable;
    applyToAction([checkable](QAction *action) { action->setCheckable(checkable); });
}

bool CommandGUIDescriptor::isCheckable() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Checkable;
}

void CommandGUIDescriptor::setText(const QString &text)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Text = text;
    applyToAction([text](QAction *action) { action->setText(text); });
}

void CommandGUIDescriptor::setShortcut(const QKeySequence &shortcut)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Shortcut = shortcut;
    applyToAction([shortcut](QAction *action) { action->setShortcut(shortcut); });
}

void CommandGUIDescriptor::setShortcut(const QKeySequence &first, const QKeySequence &second)
{
    int keys[4] = {0, 0, 0, 0};
    int count = 0;
    // The chords of both sequences are joined in order, up to the four a QKeySequence can hold:
    // "Ctrl+C" and "Ctrl+H" fill the first two places and the zeros left over mean no key. With
    // three chords and two, the fifth is dropped.
    for (const QKeySequence *part : {&first, &second})
        for (int i = 0; i < part->count() && count < 4; ++i)
            keys[count++] = (*part)[static_cast<uint>(i)];
    setShortcut(QKeySequence(keys[0], keys[1], keys[2], keys[3]));
}

QKeySequence CommandGUIDescriptor::getShortcut() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Shortcut;
}

void CommandGUIDescriptor::setGUIOpenFunction(GUIOpenFunction function)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_GUIOpenFunction = std::move(function);
}

} // namespace main
} // namespace qel
