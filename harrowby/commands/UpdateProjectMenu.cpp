/*
 * Keeps the recent projects in memory and in the settings, and rebuilds their block at the end of
 * the "Project" menu. A load or save event leads to remember(), which stores the list before a run
 * of the command redraws the menu, because a new instance fills its list from the settings. A
 * click on an entry passes through the signal mapper to loadProject(), which loads the project or
 * drops a name that can no longer be read. After construction, m_Recent is touched only under
 * m_RecentMutex.
 */
#include "harrowby/commands/UpdateProjectMenu.h"

#include "harrowby/ProjectEvents.h"
#include "harrowby/commands/ConsoleText.h"
#include "harrowby/commands/Load.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/app/MenuAndToolbarManager.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/util/Logger.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalMapper>

namespace qel {
namespace commands {
namespace project {

namespace {

const QString KeyFormat = QStringLiteral("lastProject/%1");
// Marks the actions of the recent-projects block, so that a rebuild replaces only them.
const char *const BlockProperty = "qelRecentProjects";

QString key(int index)
{
    return KeyFormat.arg(index);
}

// One name per file: absolute, without "." or "..", links resolved. A relative name
// would resolve against whatever folder the program runs in later.
QString fileKey(const QString &name)
{
    const QFileInfo info(name);
    // Empty for a file that does not exist; such a name is only tidied as text, so
    // "/work/old/../a.qelproject" becomes "/work/a.qelproject".
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

const QString UpdateProjectMenu::CommandName = QStringLiteral("updateprojectmenu");
// Must stay below KeyFormat and CommandName: statics of one file are initialized from top to
// bottom, and the constructor uses both names should the registration create a command at once.
bool UpdateProjectMenu::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&UpdateProjectMenu::create);

qel::main::Command *UpdateProjectMenu::create()
{
    return new UpdateProjectMenu();
}

UpdateProjectMenu::UpdateProjectMenu()
    : Command(new qel::main::CommandDescriptor(tr("Shows the recently used projects in the project menu"), CommandName)),
      mp_Mapper(new QSignalMapper())
{
    m_CommandExecution = InApplicationThread;
    addParameterSet(qel::main::ParameterSet(0));
    connect(mp_Mapper, &QSignalMapper::mappedString, this, &UpdateProjectMenu::loadProject);
    m_Recent = readList();
    qel::main::MenuAndToolbarManager::getInstance()->attachObserver(this);
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::project::projectevents::PROJECT_LOADED, this,
                                  &UpdateProjectMenu::projectLoadedOrSaved);
    events->registerEventFunction(qel::project::projectevents::PROJECT_SAVED, this,
                                  &UpdateProjectMenu::projectLoadedOrSaved);
}

UpdateProjectMenu::~UpdateProjectMenu()
{
    // Both registrations hold a bare pointer to this object, so they end before its members do.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    qel::main::MenuAndToolbarManager::getInstance()->detachObserver(this);
    // Deferred, because the mapper may still be emitting the signal that led here.
    mp_Mapper->deleteLater();
}

qel::main::Command *UpdateProjectMenu::clone() const
{
    QEL_LOG(qel::log::Misuse, "Project", "Cloning is not allowed!");
    return nullptr;
}

QStringList UpdateProjectMenu::readList()
{
    QStringList list;
    QSettings *settings = qelSettings();
    // The keys have no gaps, so the first empty value ends the list. A skipped entry does not end
    // it: "/p/a.qelproject", "b.qelproject", "/p/c.qelproject" gives a and c when both are
    // readable.
    for (int i = 0;; ++i) {
        const QString stored = settings->value(key(i)).toString();
        if (stored.isEmpty())
            break;
        // A relative name cannot tell which file it meant.
        if (QDir::isRelativePath(stored))
            continue;
        const QString name = fileKey(stored);
        if (QFileInfo(name).isReadable() && !list.contains(name))
            list.append(name);
    }
    return list;
}

// Writing three names over five stored ones sets keys 0 to 2 and removes 3 and 4. The members that
// call this hold m_RecentMutex, so that two threads cannot mix their lists in the settings.
void UpdateProjectMenu::writeList(const QStringList &list)
{
    QSettings *settings = qelSettings();
    for (int i = 0; i < list.size(); ++i)
        settings->setValue(key(i), list.at(i));
    // Old entries beyond the list would come back on the next start.
    for (int i = list.size(); settings->contains(key(i)); ++i)
        settings->remove(key(i));
}

QStringList UpdateProjectMenu::recentProjects() const
{
    // Returns a copy, so that the caller can walk through the list without holding the lock.
    std::lock_guard<std::mutex> lock(m_RecentMutex);
    return m_Recent;
}

void UpdateProjectMenu::remember(const QString &name)
{
    if (!name.endsWith(QLatin1String(".qelproject")))
        return;
    const QString fileName = fileKey(name);
    std::lock_guard<std::mutex> lock(m_RecentMutex);
    // Removing the name first turns a repeated use into a move to the front: a, b, c becomes c, a,
    // b when c is saved again.
    m_Recent.removeAll(fileName);
    m_Recent.prepend(fileName);
    m_Recent.removeDuplicates();
    while (m_Recent.size() > MaximumEntries)
        m_Recent.removeLast();
    writeList(m_Recent);
}

void UpdateProjectMenu::projectLoadedOrSaved(qel::main::Event *event)
{
    const auto *fileName = static_cast<const QString *>(event->getData());
    if (!fileName || !fileName->endsWith(QLatin1String(".qelproject")))
        return;
    // Has to come before the command, whose new instance reads the stored list. The name is copied
    // into the list, so the event's data is not needed afterwards.
    remember(*fileName);
    qel::main::Overseer::getInstance()->executeNativeCommand(CommandName);
}

void UpdateProjectMenu::update(qel::util::VyrObservedClass *, void *)
{
    // Runs directly instead of through the command processor, so the block is back before the
    // notification returns.
    execute();
}

void UpdateProjectMenu::execute()
{
    QMainWindow *window = qel::main::Overseer::getInstance()->getMainWindow();
    if (!window)
        return;
    const QString title = tr("Project");
    for (QAction *top : window->menuBar()->actions()) {
        QMenu *menu = top->menu();
        if (!menu || top->text() != title)
            continue;
        // Only the block's own actions go; the other entries of the menu stay.
        for (QAction *action : menu->actions()) {
            if (!action->property(BlockProperty).toBool())
                continue;
            // Taken out of the menu now but deleted later: loadProject() can cause this rebuild
            // while the clicked action is still emitting its signal.
            menu->removeAction(action);
            action->deleteLater();
        }
        const QStringList recent = recentProjects();
        // Checked only after the old block is gone, so an emptied list leaves no separator behind.
        if (recent.isEmpty())
            continue;
        QAction *separator = menu->addSeparator();
        separator->setProperty(BlockProperty, true);
        const QFontMetrics metrics(menu->font());
        // The entries call the registered instance, which lives as long as the menu: this
        // run's own instance goes when the run ends.
        auto *registered =
            dynamic_cast<UpdateProjectMenu *>(qel::main::CommandRegistry::getInstance()->getCommand(CommandName));
        QSignalMapper *mapper = registered ? registered->mp_Mapper : mp_Mapper;
        for (int i = 0; i < recent.size(); ++i) {
            const QString &fileName = recent.at(i);
            QAction *action = menu->addAction(metrics.elidedText(fileName, Qt::ElideMiddle, 500));
            action->setProperty(BlockProperty, true);
            // Entry 0, the project used last, gets no shortcut; entry 1 gets Shift+Ctrl+1.
            if (i >= 1 && i <= 9)
                action->setShortcut(QKeySequence(QStringLiteral("Shift+Ctrl+%1").arg(i)));
            connect(action, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
            // Maps the full name, since the visible text may be shortened in the middle to fit 500
            // pixels.
            mapper->setMapping(action, fileName);
        }
    }
}

void UpdateProjectMenu::loadProject(const QString &fileName)
{
    if (!QFileInfo(fileName).isReadable()) {
        toConsole(tr("The project '%1' cannot be opened any more: it was removed from the recent projects")
                      .arg(fileName));
        {
            // The inner scope releases the mutex before execute(), which locks it again in
            // recentProjects(); a std::mutex locked twice by one thread would deadlock.
            std::lock_guard<std::mutex> lock(m_RecentMutex);
            m_Recent.removeAll(fileName);
            writeList(m_Recent);
        }
        execute();
        return;
    }
    Load::loadFromMenu(fileName);
}

} // namespace project
} // namespace commands
} // namespace qel
