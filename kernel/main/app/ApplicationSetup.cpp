/*
 * Brings the program up and down around its event loop and carries a user's click on a command to
 * the command processor. startApplication runs the setup steps in a fixed order, ending with menus
 * whose actions call triggerCommand. A triggered entry calls its own open function, shows a
 * parameter window, or goes through runUserLine, which parses a script line, creates a fresh
 * command from the registry and hands it to CommandProcessor. Properties on the actions and
 * g_ConsoleSink remember what has been done, so repeated calls do not connect, file or add it
 * twice.
 */
#include "kernel/main/app/ApplicationSetup.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/commands/FrameworkCommands.h"
#include "kernel/main/commands/MacroRecorder.h"
#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/app/MenuAndToolbarManager.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/main/panels/ParameterSetPanel.h"
#include "kernel/main/panels/ParameterWindow.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QSettings>
#include <QVBoxLayout>

#include <memory>

namespace qel {
namespace main {

namespace {
const char *const Category = "MainWindow";
const char *const ConnectedProperty = "qelCommandConnected";
const char *const FiledProperty = "qelCommandFiled";

/// The dock that shows the widgets of running commands.
QWidget *runningCommandsArea()
{
    // The guarded pointer turns null when the dock is destroyed with its child, so the next call
    // builds a new area instead of using a dead one.
    static QPointer<QWidget> area;
    if (!area) {
        Overseer *overseer = Overseer::getInstance();
        QDockWidget *dock = overseer->findDockWidget(QObject::tr("Running commands"));
        if (!dock)
            dock = overseer->registerDockWidget(QObject::tr("Running commands"), Qt::BottomDockWidgetArea);
        area = new QWidget(dock);
        new QVBoxLayout(area);
        dock->setWidget(area);
    }
    return area;
}

bool hasParameters(Command *command)
{
    for (const ParameterSet &set : command->getParameterSets()) {
        if (!set.isEmpty())
            return true;
    }
    return false;
}
} // namespace

void installMainWindowWidgets()
{
    ParameterSet::setPanelBuilder([](ParameterSet *set, QWidget *parent) -> AbstractParameterSetPanel * {
        return new ParameterSetPanel(set, parent);
    });
    Command::setGUIWindowFactory([](Command *command, std::vector<ParameterSet> *sets) -> QWidget * {
        return new ParameterWindow(command, sets, Overseer::getInstance()->getMainWindow());
    });
    CommandProcessor::getInstance()->setRecordFunction(
        [](const QString &line) { MacroRecorder::getInstance()->add(line); });
}

void fileModuleMenuPositions()
{
    MenuAndToolbarManager *menus = MenuAndToolbarManager::getInstance();
    menus->setPosition(MenuAndToolbarManager::MAINMENU, QObject::tr("File"), MenuAndToolbarManager::Position(0));
    menus->setPosition(MenuAndToolbarManager::MAINMENU, QObject::tr("Edit"), MenuAndToolbarManager::Position(5));
    // The main-menu numbers leave the range between 5 (Edit) and 80000 (Macro) free for menus of
    // the modules.
    menus->setPosition(MenuAndToolbarManager::MAINMENU, QObject::tr("Macro"), MenuAndToolbarManager::Position(80000));
    menus->setPosition(MenuAndToolbarManager::MAINMENU, QObject::tr("Windows"), MenuAndToolbarManager::Position(99000));
    menus->setPosition(MenuAndToolbarManager::MAINMENU, QObject::tr("Help"), MenuAndToolbarManager::Position(100000));
    for (Module *module : ModuleManager::getInstance()->getModules()) {
        if (!module->hasGUI())
            continue;
        for (const auto &flagTable : module->getGUIDescriptions()) {
            for (auto it = flagTable.second.cbegin(); it != flagTable.second.cend(); ++it) {
                // A position names one menu or tool bar whatever flags its entries carry.
                for (int flag : {1, 2, 4, 8, 16}) {
                    // The key is a bit mask: 5 files the position under 1 and under 4.
                    if (flagTable.first & flag)
                        menus->setPosition(flag, it.key(), it.value());
                }
            }
        }
    }
}

void triggerCommand(Command *command, CommandGUIDescriptor *descriptor)
{
    if (!command)
        return;
    if (command->isDisabled())
        return;
    // An open function takes precedence over everything below, parameters included.
    if (descriptor && descriptor->hasGUIOpenFunction()) {
        descriptor->getGUIOpenFunction()();
        return;
    }
    // An entry limited to a parameter set without parameters runs that set at once:
    // there is nothing to ask.
    const int only = descriptor ? descriptor->getUseOnly() : -1;
    // With a use-only value of 3, a set of id 3 without parameters runs here; if set 3 has
    // parameters, or no set has that id, the usual choice below applies. Without a descriptor the
    // value is -1 and the search is skipped.
    if (only >= 0) {
        for (const ParameterSet &set : command->getParameterSets()) {
            if (set.getParameterSetId() == only && set.isEmpty()) {
                runUserLine(command->getScriptName());
                return;
            }
        }
    }
    if (hasParameters(command)) {
        // A null window is no dead end: control falls through and the command runs with no
        // questions asked.
        if (QWidget *window = command->getGUIWindow(&command->getParameterSets())) {
            window->show();
            window->raise();
            return;
        }
    }
    // Only the script name is passed on: runUserLine creates another command object from it, and
    // the registered one behind the menu entry is not the one that runs.
    runUserLine(command->getScriptName());
}

bool runUserLine(const QString &line)
{
    QString scriptName;
    std::vector<ScriptArgument> arguments;
    QString error;
    if (!ScriptLine::parse(line, &scriptName, &arguments, &error)) {
        QEL_LOG(log::Warning, Category, "Couldn't read the line %s: %s", qPrintable(line), qPrintable(error));
        return false;
    }
    Command *command = CommandRegistry::getInstance()->create(scriptName);
    if (!command) {
        QEL_LOG(log::Warning, Category, "Unknown command %s", qPrintable(scriptName));
        return false;
    }
    // Until processCommand is called the command is this function's to delete, as on refused
    // arguments here.
    if (!command->setScriptArguments(arguments)) {
        if (OutputConsole *console = Overseer::getInstance()->getOutputConsole())
            console->appendPlainText(QObject::tr("Parameter failure"));
        delete command;
        return false;
    }
    if (QWidget *widget = command->getCommandWidget()) {
        QWidget *area = runningCommandsArea();
        widget->setParent(area);
        area->layout()->addWidget(widget);
        widget->show();
        // The widget goes when its run has ended.
        QPointer<QWidget> guard(widget);
        // With the widget as context, the lambda runs in the widget's thread and the connection
        // ends with it. The captured command is only compared, never dereferenced, so it need not
        // be alive by then.
        QObject::connect(CommandProcessor::getInstance(), &CommandProcessor::commandFinished, widget,
                         [guard, command](Command *finished, const QString &, unsigned int) {
                             if (guard && finished == command)
                                 guard->deleteLater();
                         });
    }
    return CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode(), true);
}

QAction *commandAction(Command *command, CommandGUIDescriptor *descriptor)
{
    QAction *action = descriptor->getQAction();
    // The property keeps a second call from connecting again, which would run the command twice
    // for one click. The lambda holds plain pointers, so command and descriptor must outlive the
    // action.
    if (!action->property(ConnectedProperty).toBool()) {
        action->setProperty(ConnectedProperty, true);
        QObject::connect(action, &QAction::triggered, action,
                         [command, descriptor] { triggerCommand(command, descriptor); });
    }
    return action;
}

void buildMainWindowMenus()
{
    CommandRegistry *registry = CommandRegistry::getInstance();
    registry->resolve();
    MenuAndToolbarManager *menus = MenuAndToolbarManager::getInstance();
    for (Command *command : registry->getCommands()) {
        for (CommandGUIDescriptor *descriptor : command->getCommandGUIDescriptors()) {
            if (!descriptor || descriptor->getGUIFlag() == 0)
                continue;
            QAction *action = commandAction(command, descriptor);
            // Filed actions are skipped, so a later call adds just the new ones before the menus
            // are built again.
            if (action->property(FiledProperty).toBool())
                continue;
            action->setProperty(FiledProperty, true);
            menus->addEntry(descriptor->getGUIFlag(), descriptor->getMenu(), descriptor->getOrder(), action);
        }
    }
    menus->build(Overseer::getInstance()->getMainWindow());
}

void waitForCommandsToEnd()
{
    // The loop ends after 600 rounds even if the processor is still busy, so a command that does
    // not finish cannot hold the shutdown up for ever.
    CommandProcessor *processor = CommandProcessor::getInstance();
    // Commands may still hand work to this thread: keep serving it while they end.
    for (int round = 0; round < 600 && !processor->waitForIdle(50); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

namespace {
/// The console's log sink while the program runs (-1: none).
int g_ConsoleSink = -1;
} // namespace

void startApplication(const QString &pluginDirectory, const std::function<void(const QString &)> &status)
{
    installMainWindowWidgets();
    Overseer::getInstance()->getOutputConsole();
    // Without a screen the console echoes to stdout and the log already reaches stderr.
    if (!Overseer::isHeadless() && g_ConsoleSink < 0)
        g_ConsoleSink = log::Logger::getInstance()->addSink(std::make_unique<ConsoleLogSink>(), log::Warning);
    registerFrameworkCommands();
    ModuleManager *modules = ModuleManager::getInstance();
    status(QObject::tr("Loading modules"));
    modules->loadLibraries(pluginDirectory);
    modules->createModules();
    // Positions are read from the module objects, so createModules has to come first; the menus
    // are built last to take in commands registered up to then.
    fileModuleMenuPositions();
    modules->startModules(status);
    buildMainWindowMenus();
}

void stopApplication()
{
    Overseer *overseer = Overseer::getInstance();
    // Commands end before the modules shut down, since a running one may still use a module.
    waitForCommandsToEnd();
    ModuleManager::getInstance()->shutdown();
    if (g_ConsoleSink >= 0)
        log::Logger::getInstance()->removeSink(g_ConsoleSink);
    // Back at -1, a later startApplication can add a sink again.
    g_ConsoleSink = -1;
    if (QSettings *settings = overseer->getQSettings())
        settings->sync();
    overseer->destroyMainWindow();
    MenuAndToolbarManager::getInstance()->clear();
}

} // namespace main
} // namespace qel
