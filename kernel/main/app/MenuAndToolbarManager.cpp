/*
 * Records which action belongs under which placement, name and order, and turns these records into
 * menus and tool bars in one pass. addEntry and setPosition only file data; nothing changes on
 * screen until build, which discards the widgets of the previous pass, gathers the names in use,
 * sorts them and fills each menu or bar through orderedActions. Context entries get no widget here
 * and are handed out by getContextActions. Actions, widgets and the window are held by guarded
 * pointers, so those destroyed elsewhere read as null and are passed over.
 */
#include "kernel/main/app/MenuAndToolbarManager.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <algorithm>

namespace qel {
namespace main {

namespace {
const char *const SettingsMenuName = "Settings";
const char *const QuickAccessName = "Quick access";
} // namespace

// Created on first use and held by a plain pointer, so no static destructor runs for it at exit;
// clear empties it instead.
MenuAndToolbarManager *MenuAndToolbarManager::getInstance()
{
    static MenuAndToolbarManager *instance = new MenuAndToolbarManager();
    return instance;
}

MenuAndToolbarManager::MenuAndToolbarManager() = default;

void MenuAndToolbarManager::setPosition(int guiFlag, const QString &name, Position position)
{
    m_Positions[guiFlag].insert(name, position);
}

void MenuAndToolbarManager::addEntry(int guiFlags, const QString &menu, int order, QAction *action)
{
    if (!action)
        return;
    m_Entries.append(Entry{guiFlags, menu, order, action});
}

// One action may have several entries, and all of them go. The loop runs backwards so that a
// removal does not shift the indices still to be visited. Passing null removes the entries whose
// action has been deleted.
void MenuAndToolbarManager::removeEntry(QAction *action)
{
    for (int i = m_Entries.size() - 1; i >= 0; --i) {
        if (m_Entries[i].action == action)
            m_Entries.removeAt(i);
    }
}

// build passes a name once per entry, so duplicates are dropped first. With File at 10 and View at
// 20, the names Tools, View, File, View come out as File, View, Tools.
QStringList MenuAndToolbarManager::orderedNames(int guiFlag, const QStringList &names) const
{
    QStringList result = names;
    result.removeDuplicates();
    const QMap<QString, Position> positions = m_Positions.value(guiFlag);
    // Unpositioned names go after the positioned ones; ties are broken by name so the
    // layout does not depend on the order in which libraries were loaded.
    std::stable_sort(result.begin(), result.end(), [&](const QString &a, const QString &b) {
        const bool hasA = positions.contains(a), hasB = positions.contains(b);
        if (hasA != hasB)
            return hasA;
        if (hasA && positions.value(a).getOrder() != positions.value(b).getOrder())
            return positions.value(a).getOrder() < positions.value(b).getOrder();
        return a < b;
    });
    return result;
}

// Expects a single placement bit in flag, whereas an entry's flags may combine several: an entry
// with flags 3 is found for both the main menu and the tool bar.
QList<QAction *> MenuAndToolbarManager::orderedActions(int flag, const QString &menu) const
{
    QList<Entry> matching;
    for (const Entry &entry : m_Entries) {
        if ((entry.flags & flag) && entry.action && (flag == QUICKACCESS || entry.menu == menu))
            matching.append(entry);
    }
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Entry &a, const Entry &b) { return a.order < b.order; });
    QList<QAction *> actions;
    for (const Entry &entry : matching) {
        // An action filed twice under the same name appears once, at its lowest order, because the
        // list is already sorted: filed at 30 and 10, it stands at 10.
        if (!actions.contains(entry.action.data()))
            actions.append(entry.action.data());
    }
    return actions;
}

void MenuAndToolbarManager::build(QMainWindow *window)
{
    if (!window)
        return;
    mp_Window = window;
    QMenuBar *bar = window->menuBar();
    // Deletion is deferred because a rebuild may be started from an entry of one of these menus,
    // which is then still in use. Clearing the bar below takes the old titles away at once.
    for (const QPointer<QMenu> &menu : qAsConst(m_Menus)) {
        if (menu)
            menu->deleteLater();
    }
    bar->clear();
    m_Menus.clear();
    for (const QPointer<QToolBar> &toolBar : qAsConst(m_ToolBars)) {
        if (toolBar) {
            window->removeToolBar(toolBar);
            delete toolBar.data();
        }
    }
    m_ToolBars.clear();

    QStringList menuNames, toolBarNames, settingsNames;
    bool quickAccess = false;
    for (const Entry &entry : qAsConst(m_Entries)) {
        if (!entry.action)
            continue;
        if (entry.flags & MAINMENU)
            menuNames << entry.menu;
        if (entry.flags & TOOLBAR)
            toolBarNames << entry.menu;
        if (entry.flags & SETTINGSMENU)
            settingsNames << entry.menu;
        if (entry.flags & QUICKACCESS)
            quickAccess = true;
    }
    if (!settingsNames.isEmpty()) {
        menuNames << QString::fromLatin1(SettingsMenuName);
        // The default is filed only if no module has set a position. At 90000 the menu follows
        // positioned menus of lower order, yet still precedes the unpositioned ones: File (10),
        // Settings, Tools (none).
        if (!m_Positions.value(MAINMENU).contains(QString::fromLatin1(SettingsMenuName)))
            setPosition(MAINMENU, QString::fromLatin1(SettingsMenuName), Position(90000));
    }

    for (const QString &name : orderedNames(MAINMENU, menuNames)) {
        QMenu *menu = bar->addMenu(name);
        menu->setObjectName(name);
        m_Menus.insert(name, menu);
        QList<QAction *> actions = orderedActions(MAINMENU, name);
        menu->addActions(actions);
        if (name == QString::fromLatin1(SettingsMenuName)) {
            if (!actions.isEmpty())
                menu->addSeparator();
            for (const QString &group : orderedNames(SETTINGSMENU, settingsNames)) {
                // The submenu is a child of the Settings menu and is deleted with it, so it is not
                // entered in m_Menus, where getMenu looks.
                QMenu *sub = menu->addMenu(group);
                sub->setObjectName(group);
                sub->addActions(orderedActions(SETTINGSMENU, group));
            }
        }
    }

    if (quickAccess) {
        QToolBar *toolBar = window->addToolBar(QString::fromLatin1(QuickAccessName));
        toolBar->setObjectName(QString::fromLatin1(QuickAccessName));
        // A command that has a button on its own tool bar gets no second one here.
        QStringList onToolBars;
        // Compared by text rather than by pointer, so separate action objects with the same text
        // count as the same command.
        for (const Entry &entry : qAsConst(m_Entries))
            if (entry.action && (entry.flags & TOOLBAR))
                onToolBars << entry.action->text();
        for (QAction *action : orderedActions(QUICKACCESS, QString()))
            if (!onToolBars.contains(action->text()))
                toolBar->addAction(action);
        m_ToolBars.insert(QString::fromLatin1(QuickAccessName), toolBar);
    }
    for (const QString &name : orderedNames(TOOLBAR, toolBarNames)) {
        QToolBar *toolBar = window->addToolBar(name);
        toolBar->setObjectName(name);
        toolBar->addActions(orderedActions(TOOLBAR, name));
        m_ToolBars.insert(name, toolBar);
    }

    // Comes last, so that observers and slots can already fetch the new menus and tool bars.
    informObservers(nullptr);
    emit rebuilt();
}

QMenu *MenuAndToolbarManager::getMenu(const QString &name) const
{
    return m_Menus.value(name).data();
}

QToolBar *MenuAndToolbarManager::getToolBar(const QString &name) const
{
    return m_ToolBars.value(name).data();
}

QList<QAction *> MenuAndToolbarManager::getContextActions(const QString &context) const
{
    return orderedActions(CONTEXTMENU, context);
}

// Read from the menu bar because m_Menus is sorted by name and does not know the order on screen.
QStringList MenuAndToolbarManager::getMenuNames() const
{
    QStringList names;
    if (!mp_Window)
        return names;
    for (QAction *action : mp_Window->menuBar()->actions()) {
        if (action->menu())
            names << action->menu()->objectName();
    }
    return names;
}

// The widgets must go before the maps are cleared, as the maps hold the only pointers to them
// here. If the window was destroyed first, its tool bars and menus went with it and their pointers
// are null, which delete accepts. The actions themselves are left alone.
void MenuAndToolbarManager::clear()
{
    for (const QPointer<QToolBar> &toolBar : qAsConst(m_ToolBars)) {
        if (toolBar && mp_Window)
            mp_Window->removeToolBar(toolBar);
        delete toolBar.data();
    }
    for (const QPointer<QMenu> &menu : qAsConst(m_Menus))
        delete menu.data();
    m_Entries.clear();
    m_Positions.clear();
    m_Menus.clear();
    m_ToolBars.clear();
    mp_Window = nullptr;
}

} // namespace main
} // namespace qel
