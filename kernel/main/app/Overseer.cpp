/*
 * Creates the application's shared objects on first demand and keeps them reachable through one
 * instance. Window work goes through onApplicationThread, which blocks the caller until its lambda
 * has run, so the lambdas can fill the caller's local variables by reference. Making and replacing
 * the settings store is guarded by a mutex instead. The first call that needs the main window
 * builds it together with the console dock. Description and project name may be set before or
 * after that, since updateWindowTitle puts them together in either order.
 */
#include "kernel/main/app/Overseer.h"

#include "kernel/main/app/MainWindow.h"
#include "kernel/main/app/MenuAndToolbarManager.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/ProgrammDescription.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"

#include <QAction>
#include <atomic>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <functional>
#include <mutex>

namespace qel {
namespace main {

namespace {
// Guards mp_Settings and m_SettingsFile, which have to change together. It is recursive, so a
// thread that already holds it may lock it again.
std::recursive_mutex &settingsMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

/// Runs f on the application thread and waits for it. Through invokeSync, which an
/// application thread waiting for this thread's event listener runs meanwhile.
void onApplicationThread(const std::function<void()> &f)
{
    qel::util::WorkerDelegate::invokeSync(f);
}

// Turns a caller's plain number into a single dock area. Combinations and unknown numbers fall
// back to the left: 8 gives the bottom area, while 3 (left and right together) gives the left one.
Qt::DockWidgetArea dockArea(int area)
{
    switch (area) {
    case Qt::LeftDockWidgetArea:
    case Qt::RightDockWidgetArea:
    case Qt::TopDockWidgetArea:
    case Qt::BottomDockWidgetArea:
        return static_cast<Qt::DockWidgetArea>(area);
    default:
        return Qt::LeftDockWidgetArea;
    }
}
} // namespace

// The instance is made on the first call and nothing here deletes it, so its destructor does not
// clean up at exit. The main window therefore has to be dropped explicitly with destroyMainWindow.
Overseer *Overseer::getInstance()
{
    static Overseer *instance = new Overseer();
    return instance;
}

Overseer::Overseer() = default;

Overseer::~Overseer() = default;

QThread *Overseer::getApplicationThread() const
{
    QCoreApplication *app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

// Without an application object there is no thread to hand work to, so every thread then counts as
// the application thread.
bool Overseer::isApplicationThread() const
{
    QThread *thread = getApplicationThread();
    return !thread || thread == QThread::currentThread();
}

bool Overseer::isHeadless()
{
    // The platform name is empty until a QGuiApplication exists, so early callers get the
    // environment variable's value. The test below is on the prefix, which also accepts a name
    // followed by options, such as "offscreen:...".
    const QString platform = QGuiApplication::platformName().isEmpty()
                                 ? qEnvironmentVariable("QT_QPA_PLATFORM")
                                 : QGuiApplication::platformName();
    return platform.startsWith(QLatin1String("offscreen")) || platform.startsWith(QLatin1String("minimal"));
}

namespace {
// Atomic because questions may be asked, and so this flag read, on other threads than the one that
// sets it.
std::atomic<bool> g_Unattended{false};
} // namespace

bool Overseer::isUnattended()
{
    return g_Unattended.load() || isHeadless();
}

void Overseer::setUnattended(bool unattended)
{
    g_Unattended.store(unattended);
}

// The exit is queued to the application's thread and not called directly. A request made before
// the event loop has started thus stays pending until the loop runs, where a direct exit would
// have no effect. Without an application object nothing happens.
void Overseer::requestQuit(int exitCode)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

// The file is chosen once, in this order: the path from setSettingsFile, the environment variable,
// then the per-user folder. With a program name of "qel" the last one ends in "/qel/settings.ini".
// The store stays owned by the Overseer, and a pointer to it is valid only until the next
// setSettingsFile.
QSettings *Overseer::getQSettings()
{
    std::lock_guard<std::recursive_mutex> lock(settingsMutex());
    if (!mp_Settings) {
        QString path = m_SettingsFile;
        if (path.isEmpty())
            path = qEnvironmentVariable("QEL_SETTINGS_FILE");
        if (path.isEmpty()) {
            // The program name decides the folder, so the description must be set before the first
            // use of the settings; setting it later does not move the file.
            const QString program = mp_Description ? mp_Description->getProgramName() : QStringLiteral("Mavroscope");
            path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
                   + program + QStringLiteral("/settings.ini");
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Remembering the choice lets getSettingsFile report it; before the first getQSettings it
        // returns just what setSettingsFile was given.
        m_SettingsFile = path;
        mp_Settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return mp_Settings.get();
}

// Only the path is noted here; the new store is opened by the next getQSettings. An empty path
// makes that call choose the file anew.
void Overseer::setSettingsFile(const QString &path)
{
    std::lock_guard<std::recursive_mutex> lock(settingsMutex());
    if (mp_Settings)
        mp_Settings->sync();
    mp_Settings.reset();
    m_SettingsFile = path;
}

QString Overseer::getSettingsFile() const
{
    std::lock_guard<std::recursive_mutex> lock(settingsMutex());
    return m_SettingsFile;
}

MainWindow *Overseer::mainWindow()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Windows need a QApplication; a program without one gets none instead of a crash.
        QEL_LOG(log::Misuse, "Overseer", "No main window without a QApplication");
        return nullptr;
    }
    if (!mp_MainWindow) {
        onApplicationThread([this] {
            // Checked again on the application thread, because another caller may have had the
            // window made while this one was waiting.
            if (mp_MainWindow)
                return;
            mp_MainWindow = new MainWindow();
            if (mp_Description)
                mp_MainWindow->setWindowIcon(mp_Description->getWindowIcon());
            updateWindowTitle();
            auto *dock = new QDockWidget(tr("Output Console"), mp_MainWindow);
            // Qt matches docks by object name when it saves and restores a window layout, so this
            // name stays untranslated, unlike the title.
            dock->setObjectName(QStringLiteral("Output Console"));
            mp_ConsoleView = new OutputConsoleView(getOutputConsole(), dock);
            dock->setWidget(mp_ConsoleView);
            mp_MainWindow->addDockWidget(Qt::BottomDockWidgetArea, dock);
            MenuAndToolbarManager::getInstance()->addEntry(MenuAndToolbarManager::MAINMENU, tr("Windows"), 0,
                                                           dock->toggleViewAction());
        });
    }
    return mp_MainWindow;
}

QMainWindow *Overseer::getMainWindow()
{
    return mainWindow();
}

// The docks are children of the window and go with it, which also clears the guarded
// mp_ConsoleView. The output console itself stays. A later call that needs the window would build
// a new one.
void Overseer::destroyMainWindow()
{
    onApplicationThread([this] {
        delete mp_MainWindow.data();
        mp_MainWindow = nullptr;
    });
}

QDockWidget *Overseer::registerDockWidget(const QString &title, int area)
{
    QDockWidget *dock = nullptr;
    onApplicationThread([&] {
        // This nests a second hand-over inside the first, so it relies on invokeSync running the
        // work directly when already on the application thread.
        MainWindow *window = mainWindow();
        if (!window)
            return;
        dock = new QDockWidget(title, window);
        dock->setObjectName(title);
        window->addDockWidget(dockArea(area), dock);
        QAction *toggle = dock->toggleViewAction();
        MenuAndToolbarManager *menus = MenuAndToolbarManager::getInstance();
        menus->addEntry(MenuAndToolbarManager::MAINMENU, tr("Windows"), 0, toggle);
        // Qt holds an action only once per menu, so adding the toggle here does not double an
        // entry that is already there.
        if (QMenu *windows = menus->getMenu(tr("Windows")))
            windows->addAction(toggle);
        connect(dock, &QObject::destroyed, menus, [menus, toggle] { menus->removeEntry(toggle); });
    });
    return dock;
}

// Does not create the main window: without one the answer is null. The current window title is
// compared, not the object name, and the first match wins when titles repeat.
QDockWidget *Overseer::findDockWidget(const QString &title)
{
    QDockWidget *found = nullptr;
    onApplicationThread([&] {
        if (!mp_MainWindow)
            return;
        const auto docks = mp_MainWindow->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (QDockWidget *dock : docks) {
            if (dock->windowTitle() == title) {
                found = dock;
                return;
            }
        }
    });
    return found;
}

// The sub-window takes over the widget and deletes it with itself. When there is no main window
// the result is null and the widget stays with the caller.
QMdiSubWindow *Overseer::getWorkspaceWindow(const QString &title, QWidget *widget)
{
    QMdiSubWindow *sub = nullptr;
    onApplicationThread([&] {
        MainWindow *window = mainWindow();
        if (!window)
            return;
        sub = new QMdiSubWindow();
        sub->setAttribute(Qt::WA_DeleteOnClose);
        if (widget)
            sub->setWidget(widget);
        sub->setWindowTitle(title);
        window->getWorkspace()->addSubWindow(sub);
    });
    return sub;
}

OutputConsole *Overseer::getOutputConsole()
{
    static std::once_flag made;
    // call_once lets several threads ask for the console at the same time and still makes just
    // one.
    std::call_once(made, [this] {
        mp_Console = new OutputConsole();
        // An object can only be moved away by the thread it lives in, so the move happens right
        // here in the creating thread. Without an application object the console stays in that
        // thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            mp_Console->moveToThread(app->thread());
    });
    return mp_Console;
}

OutputConsoleView *Overseer::getOutputConsoleView() const
{
    return mp_ConsoleView;
}

QString Overseer::homeDirPath() const
{
    return QDir::homePath();
}

// Only the pointer is kept, so the description must outlive its use here. Without a window there
// is nothing to update yet, as mainWindow() sets the title itself.
void Overseer::setProgrammDescription(ProgrammDescription *description)
{
    mp_Description = description;
    if (mp_MainWindow)
        onApplicationThread([this] { updateWindowTitle(); });
}

ProgrammDescription *Overseer::getProgrammDescription() const
{
    return mp_Description;
}

void Overseer::setProjectName(const QString &name)
{
    m_ProjectName = name;
    if (mp_MainWindow)
        onApplicationThread([this] { updateWindowTitle(); });
}

QString Overseer::getProjectName() const
{
    return m_ProjectName;
}

void Overseer::updateWindowTitle()
{
    if (!mp_MainWindow)
        return;
    // With the program name "qel" and the project "demo" the title becomes "qel - demo"; without a
    // project it is just "qel".
    QString title = mp_Description ? mp_Description->getProgramName() : QCoreApplication::applicationName();
    if (!m_ProjectName.isEmpty())
        title += QStringLiteral(" - ") + m_ProjectName;
    mp_MainWindow->setWindowTitle(title);
}

QSettings *qelSettings()
{
    return Overseer::getInstance()->getQSettings();
}

} // namespace main
} // namespace qel
