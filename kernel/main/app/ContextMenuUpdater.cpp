/*
 * Refills the command part of a context menu from scratch on every update: it takes out what it
 * placed last time, collects the matching descriptors from the command registry, sorts them and
 * appends their actions behind the entries already there. The constructor fills the menu once;
 * after that the same slot runs before the menu shows and after each rebuild of the main menus.
 * Guarded pointers carry the placed actions between runs, so one deleted meanwhile is skipped.
 */
#include "kernel/main/app/ContextMenuUpdater.h"

#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/app/MenuAndToolbarManager.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

namespace qel {
namespace main {

ContextMenuUpdater::ContextMenuUpdater(QMenu *menu, const QString &context, QObject *parent)
    : QObject(parent ? parent : menu), mp_Menu(menu), m_Context(context)
{
    if (menu)
        connect(menu, &QMenu::aboutToShow, this, &ContextMenuUpdater::updateMenu);
    connect(MenuAndToolbarManager::getInstance(), &MenuAndToolbarManager::rebuilt, this,
            &ContextMenuUpdater::updateMenu);
    updateMenu();
}

ContextMenuUpdater::~ContextMenuUpdater() = default;

QList<QAction *> ContextMenuUpdater::getCommandActions() const
{
    QList<QAction *> actions;
    for (const QPointer<QAction> &action : m_Added) {
        if (action)
            actions.append(action.data());
    }
    return actions;
}

void ContextMenuUpdater::updateMenu()
{
    if (!mp_Menu)
        return;
    for (const QPointer<QAction> &action : qAsConst(m_Added)) {
        if (action)
            mp_Menu->removeAction(action);
    }
    m_Added.clear();
    // The command actions are only taken out, but the separator was made for this menu alone, so
    // it is deleted too; otherwise every refill would leave one behind.
    if (mp_Separator) {
        mp_Menu->removeAction(mp_Separator);
        delete mp_Separator.data();
    }

    struct Entry
    {
        int order;
        QAction *action;
    };
    std::vector<Entry> entries;
    CommandRegistry *registry = CommandRegistry::getInstance();
    registry->resolve();
    for (Command *command : registry->getCommands()) {
        for (CommandGUIDescriptor *descriptor : command->getCommandGUIDescriptors()) {
            if (descriptor && descriptor->hasGUIFlag(CommandGUIDescriptor::ContextMenu)
                && descriptor->getMenu() == m_Context)
                entries.push_back(Entry{descriptor->getOrder(), commandAction(command, descriptor)});
        }
    }
    // Stable, so equal orders keep the registry's sequence: 20, 10, 10 becomes 10, 10, 20 with the
    // two tens as found.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    if (!entries.empty() && !mp_Menu->actions().isEmpty())
        mp_Separator = mp_Menu->addSeparator();
    for (const Entry &entry : entries) {
        mp_Menu->addAction(entry.action);
        m_Added.append(entry.action);
    }
}

} // namespace main
} // namespace qel
