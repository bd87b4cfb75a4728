#pragma once

#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "ostrel/io/Importer.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <functional>

/// The real program inside a test: what the program does before and after its event loop,
/// with the modules of the build's plug-in folder and a settings file of the test's own.
namespace programtest {

inline QString sample(const char *name)
{
    return qEnvironmentVariable("QEL_SOURCE_DIR") + QStringLiteral("/samples/") + QLatin1String(name);
}

inline QMainWindow *mainWindow()
{
    return qel::main::Overseer::getInstance()->getMainWindow();
}

/// Starts every module and shows the main window; call from initTestCase.
inline void startProgram(const QString &settingsFile)
{
    // The welcome window is application-modal: the tests drive the main window itself.
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("settings/donotshowwelcome"), true);
    // Instances of other runs on this machine announce themselves on the local network; a
    // search would ask whether to share with them, and nobody answers in a test.
    settings.setValue(QStringLiteral("settings/indentationbonjourdiscovery"), false);
    settings.sync();
    qel::main::Overseer::getInstance()->setSettingsFile(settingsFile);
    // The reader plug-ins lie beside the program, not beside the test.
    qel::io::scene::Importer::getInstance()->setPluginDirectory(qEnvironmentVariable("QEL_BIN_DIR")
                                                                + QStringLiteral("/plugins/io"));
    qel::main::startApplication(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/plugins"),
                                [](const QString &) {});
    mainWindow()->resize(1200, 900);
    mainWindow()->show();
    mainWindow()->activateWindow();
}

/// Waits until no command runs, and none starts across a few turns of the event loop.
/// A menu action, a dialog or a finished command may queue the next line only once
/// events run, so one idle reading can come just before the command the caller waits
/// for; QTRY_VERIFY on the processor's idle state then saw idle, busy and idle again
/// and failed while the program was fine.
inline bool waitUntilIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    int quietTurns = 0;
    while (!deadline.hasExpired()) {
        if (qel::main::CommandProcessor::getInstance()->waitForIdle(0)) {
            if (++quietTurns == 3)
                return true;
        } else {
            quietTurns = 0;
        }
        QTest::qWait(20);
    }
    return false;
}

/// Ends the modules and the window; call from cleanupTestCase.
inline void stopProgram()
{
    qel::main::stopApplication();
}

/// The console's lines appended after the first `from`.
inline QStringList consoleLines(int from = 0)
{
    return qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(from);
}
inline int consoleLineCount()
{
    return qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
}

/// The main-window entry of a command with that caption (searched through every menu).
inline QAction *menuAction(const QString &text)
{
    std::function<QAction *(QMenu *)> find = [&](QMenu *menu) -> QAction * {
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                if (QAction *inner = find(action->menu()))
                    return inner;
        }
        return nullptr;
    };
    for (QAction *top : mainWindow()->menuBar()->actions())
        if (top->menu())
            if (QAction *action = find(top->menu()))
                return action;
    return nullptr;
}

/// The entry with that caption in a menu or a tool bar of the main window.
inline QAction *entry(const QString &text)
{
    if (QAction *action = menuAction(text))
        return action;
    for (QToolBar *bar : mainWindow()->findChildren<QToolBar *>())
        for (QAction *action : bar->actions())
            if (action->text() == text)
                return action;
    return nullptr;
}

/// The top-level menu with that title.
inline QMenu *menu(const QString &title)
{
    for (QAction *top : mainWindow()->menuBar()->actions())
        if (top->menu() && top->text() == title)
            return top->menu();
    return nullptr;
}

/// Runs `handle` on the next modal dialog of type T once it shows (modal dialogs block the
/// caller in their own event loop, so the handler is armed before the trigger).
template <typename T>
void whenDialogShows(std::function<void(T *)> handle, int timeoutMs = 10000)
{
    auto *timer = new QTimer;
    auto elapsed = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, handle, elapsed, timeoutMs] {
        *elapsed += 20;
        T *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (*elapsed > timeoutMs) {
                QWidget *other = QApplication::activeModalWidget();
                qWarning("No %s showed; the modal window is %s", T::staticMetaObject.className(),
                         other ? other->metaObject()->className() : "none");
                timer->deleteLater();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        handle(dialog);
    });
    timer->start(20);
}

/// Chooses the files (names in the samples folder) in the load dialog and opens them.
inline void chooseInLoadDialog(const QStringList &names)
{
    whenDialogShows<QFileDialog>([names](QFileDialog *dialog) {
        dialog->setDirectory(qEnvironmentVariable("QEL_SOURCE_DIR") + QStringLiteral("/samples"));
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QStringList quoted;
        for (const QString &name : names)
            quoted << QLatin1Char('"') + name + QLatin1Char('"');
        edit->setText(quoted.join(QLatin1Char(' ')));
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

} // namespace programtest
