/*
 * Shows, hides and tabs dock windows that outlive the command instances asking for them. A
 * process-wide table maps script names to docks, so a fresh instance finds the dock an earlier one
 * made. Execute goes through getWidget, which looks in the table, builds a missing dock and tabs
 * it with its partner's. For watched kinds an event filter carries visibility back to the
 * registered command's check mark, whichever way the dock was shown or hidden.
 */
#include "ostrel/gui/commands/DockCommand.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/util/Exception.h"
#include "kernel/util/WorkerDelegate.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>

#include <map>

namespace qel {
namespace commands {
namespace scene {

namespace {

/// The docks by script name; touched on the application thread only.
std::map<QString, QPointer<QDockWidget>> &docks()
{
    // Entries are QPointers: a dock the main window has destroyed reads as null, and getWidget
    // then makes a new one.
    static std::map<QString, QPointer<QDockWidget>> made;
    return made;
}

bool onApplicationThread()
{
    return qel::util::WorkerDelegate::isApplicationThread();
}

/// Mirrors a dock's visibility in the first action of the registered command of that
/// script name. Owned by the dock; never consumes an event.
class DockWatcher : public QObject
{
public:
    DockWatcher(const QString &scriptName, QDockWidget *dock) : QObject(dock), m_ScriptName(scriptName) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        // Looked up at each event rather than kept, because a stored command pointer could outlive
        // its instance.
        qel::main::Command *command = qel::main::CommandRegistry::getInstance()->getCommand(m_ScriptName);
        if (!command || command->getCommandGUIDescriptors().empty())
            return false;
        QAction *action = command->getCommandGUIDescriptors().front()->getQAction();
        // The action may have been made after makeFirstActionCheckable ran, and an action that is
        // not checkable shows no check mark.
        action->setCheckable(true);
        action->setChecked(event->type() == QEvent::Show);
        return false;
    }

private:
    QString m_ScriptName;
};

} // namespace

DockCommand::DockCommand(qel::main::CommandDescriptor *descriptor, qel::main::CommandGUIDescriptor *guiDescriptor,
                         Kind kind)
    : qel::main::Command(descriptor, guiDescriptor), m_Kind(std::move(kind))
{
    // Docks and panels are widgets: the runs happen on the application thread.
    m_CommandExecution = InApplicationThread;
}

void DockCommand::makeFirstActionCheckable()
{
    if (onApplicationThread() && !getCommandGUIDescriptors().empty())
        getCommandGUIDescriptors().front()->getQAction()->setCheckable(true);
}

QDockWidget *DockCommand::existingDock(const QString &scriptName)
{
    const auto found = docks().find(scriptName);
    return found == docks().end() ? nullptr : found->second.data();
}

void DockCommand::pairWith(const QString &otherScriptName)
{
    if (!onApplicationThread())
        return;
    // The name given here only decides whether to go ahead; getWidget tabs with the partner named
    // in m_Kind. The cast also fails on null, so an unregistered command changes nothing.
    if (dynamic_cast<DockCommand *>(qel::main::CommandRegistry::getInstance()->getCommand(otherScriptName)))
        getWidget();
}

QDockWidget *DockCommand::getWidget()
{
    if (!onApplicationThread())
        return nullptr;
    // A dock that exists is returned as it is, so tabbing happens only when it is made and a later
    // rearrangement by the user stays.
    if (QDockWidget *dock = existingDock(getScriptName()))
        return dock;
    QDockWidget *dock = makeDock();
    if (!dock || m_Kind.partner.isEmpty())
        return dock;
    // The partner's dock first, this one tabbed behind it.
    auto *other = dynamic_cast<DockCommand *>(qel::main::CommandRegistry::getInstance()->getCommand(m_Kind.partner));
    QDockWidget *first = existingDock(m_Kind.partner);
    // Calls makeDock, not getWidget: two kinds that name each other as partner would otherwise go
    // back and forth between their getWidget calls.
    if (!first && other)
        first = other->makeDock();
    QMainWindow *window = qel::main::Overseer::getInstance()->getMainWindow();
    if (first && window)
        window->tabifyDockWidget(first, dock);
    return dock;
}

QDockWidget *DockCommand::makeDock()
{
    const QString name = getScriptName();
    QDockWidget *dock = qel::main::Overseer::getInstance()->registerDockWidget(m_Kind.title, m_Kind.area);
    if (!dock)
        return nullptr;
    // Named after the command: titles are translated, and window state is saved by name.
    dock->setObjectName(name);
    // The dock becomes the panel's parent, so deleting the dock deletes the panel too.
    dock->setWidget(m_Kind.makePanel());
    if (m_Kind.watched)
        dock->installEventFilter(new DockWatcher(name, dock));
    dock->hide();
    docks()[name] = dock;
    return dock;
}

void DockCommand::execute()
{
    QDockWidget *dock = getWidget();
    if (!dock)
        QEL_THROW(QStringLiteral("The window '%1' could not be made").arg(m_Kind.title));
    // isHidden tells whether the dock itself was hidden, so one that was shown still counts as
    // shown while its main window is not visible.
    if (m_Kind.toggles && !dock->isHidden()) {
        dock->hide();
        return;
    }
    dock->show();
    if (m_Kind.toggles)
        dock->raise();
}

void DockCommand::releaseDocks()
{
    if (!onApplicationThread())
        return;
    std::map<QString, QPointer<QDockWidget>> made;
    // The table is emptied before the deletions, so a lookup made while a dock is being destroyed
    // finds no entry. Docks already gone are null here, and deleting null does nothing.
    made.swap(docks());
    for (auto &entry : made)
        delete entry.second.data();
}

} // namespace scene
} // namespace commands
} // namespace qel
