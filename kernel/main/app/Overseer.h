#pragma once

#include "kernel/KernelExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QCloseEvent;
class QDockWidget;
class QMainWindow;
class QMdiSubWindow;
class QSettings;
class QThread;
class QWidget;

namespace qel {
namespace util {
class Worker;
}
namespace main {

class CommandProcessor;
class MainWindow;
class OutputConsole;
class OutputConsoleView;
class ProgrammDescription;

/// The framework's front desk for modules: running commands by their script lines, the
/// application thread and work handed to it, the settings store, the main window with its
/// docks and workspace windows, the output console and the program description.
///
/// Window operations must run on the application thread (hand them over with
/// transmitWorker from other threads). The main window is made on first use, so tests
/// and headless runs get docks and workspace windows without showing anything.
class KERNEL_EXPORT Overseer : public QObject
{
    Q_OBJECT
public:
    static Overseer *getInstance();

    /// Runs a script line (name and arguments) as typed, in a command thread; true when it
    /// was understood and handed to the command processor.
    bool executeNativeCommand(const QString &line);
    /// Runs a script line with an execution mode of the command processor; the flag is
    /// passed on to it.
    bool executeCommand(const QString &line, int mode, bool flag = false);
    CommandProcessor *getCommandProcessor() const;
    /// Runs a script line in the command's own execution mode and waits until it has
    /// ended; false (with the reason) when it could not be read or run, or failed. Must
    /// not be called on the application thread while commands may need it.
    bool runScriptLineAndWait(const QString &line, QString *error = nullptr);

    QThread *getApplicationThread() const;
    bool isApplicationThread() const;
    /// Runs a worker on the application thread (at once when called there).
    void transmitWorker(util::Worker *worker);

    /// The one application settings store (INI format). Its file lies in the per-user
    /// configuration folder, unless the environment variable QEL_SETTINGS_FILE or
    /// setSettingsFile names another one.
    QSettings *getQSettings();
    /// Uses another settings file from now on; the current store is written and dropped.
    void setSettingsFile(const QString &path);
    QString getSettingsFile() const;

    QMainWindow *getMainWindow();
    /// A new dock window in the main window (Qt's dock-area number), named by its title.
    QDockWidget *registerDockWidget(const QString &title, int area);
    /// The dock window with that title, or null.
    QDockWidget *findDockWidget(const QString &title);
    /// A new workspace window holding the widget; it is deleted when it is closed.
    QMdiSubWindow *getWorkspaceWindow(const QString &title, QWidget *widget);
    /// The output console; never null, also in programs without widgets.
    OutputConsole *getOutputConsole();
    /// Its view in the main window (made with the main window), or null.
    OutputConsoleView *getOutputConsoleView() const;

    /// The user's home folder, the default start folder of file dialogs.
    QString homeDirPath() const;

    void setProgrammDescription(ProgrammDescription *description);
    ProgrammDescription *getProgrammDescription() const;
    /// Shown in the main window's title after the program name; empty for none.
    void setProjectName(const QString &name);
    QString getProjectName() const;

    /// True when no real screen is used (offscreen or minimal platform).
    static bool isHeadless();
    /// True when nobody is there to answer a question: headless, or a script run that ends
    /// by itself ("--quit"). Questions then take their documented answer (see Questions).
    static bool isUnattended();
    /// Set by start-up for a "--quit" run.
    static void setUnattended(bool unattended);
    /// Ends the event loop from any thread.
    void requestQuit(int exitCode = 0);

    /// Drops the main window and its docks (at shut-down).
    void destroyMainWindow();

signals:
    /// The main window is about to close; ignoring the event keeps it open.
    void mainWindowClosed(QCloseEvent *event);

private:
    Overseer();
    ~Overseer() override;
    void updateWindowTitle();
    MainWindow *mainWindow();

    std::unique_ptr<QSettings> mp_Settings;
    QString m_SettingsFile;
    QPointer<MainWindow> mp_MainWindow;
    OutputConsole *mp_Console = nullptr;
    QPointer<OutputConsoleView> mp_ConsoleView;
    ProgrammDescription *mp_Description = nullptr;
    QString m_ProjectName;
};

} // namespace main
} // namespace qel

namespace qel {
namespace main {
/// The framework's settings store (Overseer::getQSettings).
KERNEL_EXPORT QSettings *qelSettings();
} // namespace main
} // namespace qel
using qel::main::qelSettings;
