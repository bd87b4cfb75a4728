/*
 * Builds menus, tool bars and context menus through the shared MenuAndToolbarManager and compares
 * the texts and order of what comes out. Each test adds entries and positions first and then calls
 * build() on one common window, because the widgets it looks up come from that call. Context menus
 * take another path: two commands registered with ModuleFactory carry descriptors naming a menu,
 * and ContextMenuUpdater fills a QMenu from those.
 */
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/app/ContextMenuUpdater.h"
#include "kernel/main/app/MenuAndToolbarManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/app/Overseer.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

using namespace qel::main;
using Manager = MenuAndToolbarManager;

namespace {
// Flattens a list of actions into strings that can be compared in order: "-" for a separator, the
// title for a submenu and the text for anything else.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList result;
    for (QAction *action : actions) {
        if (action->isSeparator())
            result << "-";
        else if (action->menu())
            result << action->menu()->title();
        else
            result << action->text();
    }
    return result;
}

// Registered first but with order 20, so it must come after the other command's 10 in "scenetree".
// Its descriptor also carries the MainMenu flag, so one descriptor may name several places.
class ContextCommand : public Command
{
public:
    ContextCommand()
        : Command(new CommandDescriptor("For the tree", "tstcontexta"),
                  new CommandGUIDescriptor(CommandGUIDescriptor::ContextMenu | CommandGUIDescriptor::MainMenu,
                                           "scenetree", 20, "tstcontexta", "Second in tree"))
    {
    }
    static Command *create() { return new ContextCommand(); }
    void execute() override {}
};

// Holds two descriptors for different context menus, each with its own text, so the same command
// reads "First in tree" in one and "Elsewhere" in the other.
class OtherContextCommand : public Command
{
public:
    OtherContextCommand() : Command(new CommandDescriptor("For the tree too", "tstcontextb"))
    {
        addCommandGUIDescriptor(
            new CommandGUIDescriptor(CommandGUIDescriptor::ContextMenu, "scenetree", 10, "tstcontextb", "First in tree"));
        addCommandGUIDescriptor(
            new CommandGUIDescriptor(CommandGUIDescriptor::ContextMenu, "othertree", 10, "tstcontextb", "Elsewhere"));
    }
    static Command *create() { return new OtherContextCommand(); }
    void execute() override {}
};
} // namespace

class TestMenuAndToolbarManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void menusFollowPositionsThenNames();
    void entriesFollowTheirOrder();
    void flagsPlaceActionsEverywhereTheyName();
    void rebuildDoesNotDuplicate();
    void deletedActionsDisappear();
    void contextMenuUpdaterFillsMenu();

private:
    // Shared by the tests that call build(), so what one build leaves on it is still there for the
    // next test.
    QMainWindow m_Window;
    QList<QAction *> m_Actions;
    QTemporaryDir m_Dir;

    // The window is the parent, so an action lives as long as the window unless a test deletes it
    // earlier.
    QAction *action(const QString &text)
    {
        auto *a = new QAction(text, &m_Window);
        m_Actions << a;
        return a;
    }
};

void TestMenuAndToolbarManager::initTestCase()
{
    // Runs once before the tests, so settings are kept in the temporary directory and not in the
    // user's own file.
    Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
    ModuleFactory::registerPrimaryCommand(&ContextCommand::create);
    ModuleFactory::registerPrimaryCommand(&OtherContextCommand::create);
}

void TestMenuAndToolbarManager::init()
{
    // Runs before each test function. The manager is a singleton, and without clearing it the
    // "File" entries of one test would show up in the other test that fills "File".
    Manager::getInstance()->clear();
}

void TestMenuAndToolbarManager::menusFollowPositionsThenNames()
{
    Manager *menus = Manager::getInstance();
    // The positions are set out of order on purpose: 1000, 2000 and 3000 must give Project, Scene,
    // Collision, whatever the order of these calls or of the entries added below.
    menus->setPosition(Manager::MAINMENU, "Scene", Manager::Position(2000));
    menus->setPosition(Manager::MAINMENU, "Project", Manager::Position(1000));
    menus->setPosition(Manager::MAINMENU, "Collision", Manager::Position(3000));
    // Unpositioned menus come after the positioned ones, by name.
    for (const QString &menu : {"Zeta", "Collision", "Alpha", "Scene", "Project"})
        menus->addEntry(Manager::MAINMENU, menu, 0, action(menu + " entry"));
    menus->build(&m_Window);
    QCOMPARE(menus->getMenuNames(), (QStringList{"Project", "Scene", "Collision", "Alpha", "Zeta"}));
    QCOMPARE(texts(m_Window.menuBar()->actions()), (QStringList{"Project", "Scene", "Collision", "Alpha", "Zeta"}));
}

void TestMenuAndToolbarManager::entriesFollowTheirOrder()
{
    Manager *menus = Manager::getInstance();
    menus->addEntry(Manager::MAINMENU, "File", 30, action("third"));
    menus->addEntry(Manager::MAINMENU, "File", 10, action("first"));
    menus->addEntry(Manager::MAINMENU, "File", 20, action("second"));
    // Has the same order number as the entry before it; such ties keep the order in which they
    // were added.
    menus->addEntry(Manager::MAINMENU, "File", 20, action("second, added later"));
    menus->build(&m_Window);
    QCOMPARE(texts(menus->getMenu("File")->actions()), (QStringList{"first", "second", "second, added later", "third"}));
}

void TestMenuAndToolbarManager::flagsPlaceActionsEverywhereTheyName()
{
    Manager *menus = Manager::getInstance();
    QAction *both = action("menu and tool bar");
    menus->addEntry(Manager::MAINMENU | Manager::TOOLBAR, "Scene", 1, both);
    menus->addEntry(Manager::SETTINGSMENU, "Collision", 5, action("collision distance"));
    menus->addEntry(Manager::SETTINGSMENU, "Scene", 1, action("background"));
    // Quick access entries need no menu name; they are looked up below as the tool bar "Quick
    // access".
    menus->addEntry(Manager::QUICKACCESS, QString(), 1, action("load project"));
    menus->addEntry(Manager::CONTEXTMENU, "scenetree", 1, action("only in context"));
    // Settings entries are grouped into submenus by name. Scene at 100 comes before Collision at
    // 300 although Collision's entry was added first.
    menus->setPosition(Manager::SETTINGSMENU, "Scene", Manager::Position(100));
    menus->setPosition(Manager::SETTINGSMENU, "Collision", Manager::Position(300));
    menus->build(&m_Window);

    QCOMPARE(texts(menus->getMenu("Scene")->actions()), QStringList{"menu and tool bar"});
    QCOMPARE(texts(menus->getToolBar("Scene")->actions()), QStringList{"menu and tool bar"});
    QCOMPARE(texts(menus->getToolBar("Quick access")->actions()), QStringList{"load project"});
    QMenu *settings = menus->getMenu("Settings");
    QVERIFY(settings);
    QCOMPARE(texts(settings->actions()), (QStringList{"Scene", "Collision"}));
    QCOMPARE(texts(settings->actions().at(0)->menu()->actions()), QStringList{"background"});
    QCOMPARE(texts(menus->getContextActions("scenetree")), QStringList{"only in context"});
    QVERIFY2(!menus->getMenuNames().contains("scenetree"), "context entries make no main-menu menu");
}

void TestMenuAndToolbarManager::rebuildDoesNotDuplicate()
{
    Manager *menus = Manager::getInstance();
    menus->addEntry(Manager::MAINMENU | Manager::TOOLBAR, "Edit", 1, action("undo"));
    // Counts the rebuilt signal, which has to arrive within build() itself, since the count is
    // compared without running the event loop.
    int informed = 0;
    QObject::connect(menus, &Manager::rebuilt, this, [&informed] { ++informed; });
    menus->build(&m_Window);
    menus->build(&m_Window);
    QCOMPARE(informed, 2);
    QCOMPARE(m_Window.menuBar()->actions().size(), 1);
    int visibleBars = 0;
    // Tool bars count only if they are direct children of the window and placed in one of its
    // areas, so a bar taken out of the layout but not yet destroyed does not disturb the result.
    for (QToolBar *bar : m_Window.findChildren<QToolBar *>())
        visibleBars += bar->parent() == &m_Window && m_Window.toolBarArea(bar) != Qt::NoToolBarArea ? 1 : 0;
    QCOMPARE(visibleBars, 1);
    // The lambda refers to the local counter, so it must not stay connected once this function
    // returns: a later test's build() would write to a variable that is gone.
    disconnect(menus, &Manager::rebuilt, this, nullptr);
}

void TestMenuAndToolbarManager::deletedActionsDisappear()
{
    Manager *menus = Manager::getInstance();
    QAction *gone = action("gone");
    menus->addEntry(Manager::MAINMENU, "File", 1, gone);
    menus->addEntry(Manager::MAINMENU, "File", 2, action("stays"));
    // Deleted after it was added and before the build, so the manager still has an entry for it
    // and must leave that entry out instead of touching the dead action.
    delete gone;
    menus->build(&m_Window);
    QCOMPARE(texts(menus->getMenu("File")->actions()), QStringList{"stays"});
}

void TestMenuAndToolbarManager::contextMenuUpdaterFillsMenu()
{
    QMenu menu;
    menu.addAction("Owner's own entry");
    // Constructing the updater already fills the menu. The entries follow their order numbers, 10
    // before 20, and a separator sets them off from what the owner had put in.
    ContextMenuUpdater updater(&menu, "scenetree");
    QCOMPARE(texts(menu.actions()), (QStringList{"Owner's own entry", "-", "First in tree", "Second in tree"}));
    // Refilling keeps one entry per command.
    updater.updateMenu();
    // Emitted by hand, so the menu goes through its signal for opening without popping up on the
    // screen.
    emit menu.aboutToShow();
    QCOMPARE(texts(menu.actions()), (QStringList{"Owner's own entry", "-", "First in tree", "Second in tree"}));

    QMenu other;
    ContextMenuUpdater otherUpdater(&other, "othertree");
    // The menu was empty before, so no separator is put in front of the entry.
    QCOMPARE(texts(other.actions()), QStringList{"Elsewhere"});
    QMenu none;
    ContextMenuUpdater noneUpdater(&none, "nobody uses this");
    QVERIFY(none.actions().isEmpty());
}

QTEST_MAIN(TestMenuAndToolbarManager)
#include "tst_menuandtoolbarmanager.moc"
