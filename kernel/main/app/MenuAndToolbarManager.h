#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/app/MenuAndToolbarManagerPosition.h"
#include "kernel/util/VyrObservedClass.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace qel {
namespace main {

/// Places the commands' actions in the main window. A command's GUI descriptor names a
/// GUI flag set, a menu and an order; the flags select the placement:
///   1  an entry of the main-menu menu of that name,
///   2  a button of the tool bar of that name,
///   4  an entry of the context menus of that name (see ContextMenuUpdater),
///   8  an entry of that submenu of the "Settings" menu,
///   16 a button of the "Quick access" tool bar (the menu name is not used).
/// Menus and tool bars stand in the order of their positions (modules file them), then
/// by name; entries by their order. Observers are informed after every rebuild.
class KERNEL_EXPORT MenuAndToolbarManager : public QObject, public util::VyrObservedClass
{
    Q_OBJECT
public:
    using Position = MenuAndToolbarPosition;

    enum Placement { MAINMENU = 1, TOOLBAR = 2, CONTEXTMENU = 4, SETTINGSMENU = 8, QUICKACCESS = 16 };

    static MenuAndToolbarManager *getInstance();

    /// Files the position of a named menu or tool bar for a GUI flag; a later filing of
    /// the same name replaces the earlier one.
    void setPosition(int guiFlag, const QString &name, Position position);
    /// Adds an action under every placement its flags name. The action is not owned.
    void addEntry(int guiFlags, const QString &menu, int order, QAction *action);
    void removeEntry(QAction *action);

    /// (Re)builds the menus and tool bars of the window from the entries.
    void build(QMainWindow *window);
    /// The main-menu menu of that name, or null before build or for an unknown name.
    QMenu *getMenu(const QString &name) const;
    QToolBar *getToolBar(const QString &name) const;
    /// The actions filed for a context, in order.
    QList<QAction *> getContextActions(const QString &context) const;
    /// Names of the main-menu menus in the order they stand.
    QStringList getMenuNames() const;

    /// Forgets everything (entries, positions, built menus); for shut-down and tests.
    void clear();

signals:
    void rebuilt();

private:
    MenuAndToolbarManager();

    struct Entry
    {
        int flags;
        QString menu;
        int order;
        QPointer<QAction> action;
    };

    QStringList orderedNames(int guiFlag, const QStringList &names) const;
    QList<QAction *> orderedActions(int flag, const QString &menu) const;

    QMap<int, QMap<QString, Position>> m_Positions;
    QList<Entry> m_Entries;
    QMap<QString, QPointer<QMenu>> m_Menus;
    QMap<QString, QPointer<QToolBar>> m_ToolBars;
    QPointer<QMainWindow> mp_Window;
};

} // namespace main
} // namespace qel
