/*
 * Implements the framework's built-in commands: quitting, running scripts, echoing, listing
 * modules, the about box, macro recording, undo and redo, and the settings view.
 * registerFrameworkCommands hands their create functions to the module factory. A constructor
 * fixes the script name, the execution mode and, where there are any, the menu entry and parameter
 * sets; execute later reads parameters back by name through textParameter and reports through
 * console. The stopmacro, undo and redo commands also mirror shared state (the macro recorder, the
 * undo history) by enabling or disabling themselves on global events, and their destructors must
 * drop those registrations.
 */
#include "kernel/main/commands/FrameworkCommands.h"
#include "kernel/main/panels/FileParameterPanelFactory.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/commands/MacroRecorder.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/app/MenuAndToolbarManager.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/SettingsView.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/app/ProgrammDescription.h"
#include "kernel/main/script/LineTurns.h"
#include "kernel/main/script/ScriptRunner.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace qel {
namespace main {

namespace {
const char *const Category = "Framework";

/// The text of the named parameter, empty without a value.
QString textParameter(const Command *command, const QString &name)
{
    QString value;
    CommandParameters(*command).read(name, value);
    return value;
}

// Builds a parameter set with a single text parameter. The set's id is fixed at 0, which
// ViewSettingsCommand::execute relies on to tell its two sets apart.
ParameterSet textSet(const QString &setName, const QString &parameterName, const QString &help)
{
    ParameterSet set(0, setName);
    set.addParameter(new Parameter<QString>(parameterName, help));
    return set;
}

// Without an output console the text is dropped, so commands can report without checking for one.
void console(const QString &text)
{
    if (OutputConsole *output = Overseer::getInstance()->getOutputConsole())
        output->appendPlainText(text);
}

/// Closes the main window, which ends the program unless a listener keeps it open (the
/// project's question); without a window the program quits. Application thread.
void closeMainWindow()
{
    QMainWindow *window = Overseer::getInstance()->getMainWindow();
    // close() answers false when the close event was ignored. After a successful close nothing
    // more is requested here; the explicit quit below is for running without a window.
    if (window && !window->close())
        return; // a listener kept the window open
    if (!window)
        Overseer::getInstance()->requestQuit(0);
}
} // namespace

ExitCommand::ExitCommand()
    : Command(new CommandDescriptor(QObject::tr("Quits the program"), QStringLiteral("exit")),
              new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, QObject::tr("File"), 10000,
                                       QStringLiteral("exit"), QObject::tr("Exit")))
{
    m_CommandExecution = InApplicationThread;
    // front() needs the GUI descriptor passed to the base class above; without one there would be
    // no entry to change.
    CommandGUIDescriptor *entry = getCommandGUIDescriptors().front();
    entry->setShortcut(QKeySequence(QKeySequence::Quit));
    // The entry closes between two script lines: the project's question and its save never
    // run under a line that is loading into the scene or opening its window.
    entry->setGUIOpenFunction([] { runProjectEntry([] { util::WorkerDelegate::invokeSync(closeMainWindow); }); });
}

Command *ExitCommand::create() { return new ExitCommand(); }

void ExitCommand::execute()
{
    // The script command goes straight to closeMainWindow, while the menu entry set up in the
    // constructor first passes through runProjectEntry.
    util::WorkerDelegate::invoke(closeMainWindow);
}

ExecuteScriptCommand::ExecuteScriptCommand()
    : Command(new CommandDescriptor(QObject::tr("Executes a script file"), QStringLiteral("executescript")),
              new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, QObject::tr("File"), 100,
                                       QStringLiteral("executescript"), QObject::tr("Execute script")))
{
    // execute stays inside the script runner until the script is through, so it gets its own
    // thread instead of holding up a shared one.
    m_CommandExecution = InOwnThread;
    // The function builds a new dialog on each call and captures nothing, so it stays valid after
    // the constructor has returned.
    mp_FilePanels = new FileParameterPanelFactory([] {
        auto *dialog = new QFileDialog(nullptr, QObject::tr("Execute script"), QString(),
                                       QObject::tr("Scripts (*.qelscript *.txt);;All files (*)"));
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        // The chooser accepts one existing file. A name given as script text does not pass through
        // this dialog, so the runner still has to cope with a file it cannot read.
        dialog->setFileMode(QFileDialog::ExistingFile);
        return dialog;
    });
    ParameterSet set(0, QObject::tr("Script"));
    // execute looks the value up under the same translated name; change the two texts together or
    // the lookup misses the parameter.
    set.addParameter(new Parameter<QString>(QObject::tr("filename"), QObject::tr("The script file to run"), QString(),
                                            true, mp_FilePanels));
    addParameterSet(set);
}

ExecuteScriptCommand::~ExecuteScriptCommand()
{
    // The parameters' panels refer to the factory: they go first.
    getParameterSets().clear();
    delete mp_FilePanels;
}

Command *ExecuteScriptCommand::create() { return new ExecuteScriptCommand(); }

void ExecuteScriptCommand::execute()
{
    const QString fileName = textParameter(this, QObject::tr("filename"));
    if (fileName.isEmpty()) {
        console(QObject::tr("Parameter failure"));
        return;
    }
    ScriptRunner runner;
    const int failures = runner.runFile(fileName);
    // Each failed line (or a script that could not be read) has been told on the console by
    // the runner already; the count is for the log.
    if (failures > 0) {
        // The order matters: the hold is in place before the message is logged and is dropped
        // after it, which keeps the count off the console.
        ConsoleHold logOnly;
        QEL_LOG(log::Warning, Category, "Script %s: %d line(s) failed", qPrintable(fileName), failures);
        logOnly.drop();
    }
}

EchoCommand::EchoCommand()
    : Command(new CommandDescriptor(QObject::tr("Writes a text to the output console"), QStringLiteral("echo")))
{
    m_CommandExecution = InCommandThread;
    addParameterSet(textSet(QObject::tr("Text"), QObject::tr("text"), QObject::tr("The text to write")));
}

Command *EchoCommand::create() { return new EchoCommand(); }

void EchoCommand::execute()
{
    const QString text = textParameter(this, QObject::tr("text"));
    // The text is an argument and not the format string, so a percent sign in it is written as it
    // stands: "50%d" is logged as "50%d". The log gets local 8-bit characters, while the console
    // below gets the full string.
    QEL_LOG(log::Information, Category, "%s", qPrintable(text));
    console(text);
}

ListModulesCommand::ListModulesCommand()
    : Command(new CommandDescriptor(QObject::tr("Lists the loaded modules"), QStringLiteral("listmodules")),
              new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, QObject::tr("Help"), 50,
                                       QStringLiteral("listmodules"), QObject::tr("Loaded modules")))
{
    m_CommandExecution = InCommandThread;
}

Command *ListModulesCommand::create() { return new ListModulesCommand(); }

void ListModulesCommand::execute()
{
    const QList<Module *> modules = ModuleManager::getInstance()->getModules();
    console(QObject::tr("%1 module(s) loaded").arg(modules.size()));
    for (Module *module : modules) {
        // A module may come without an information object; it is then listed by name with an empty
        // description.
        const InformationObject *information = module->getInformationObject();
        // Both values go into one arg() call, which fills the places in a single pass: a "%2"
        // inside a module name is not replaced by the description.
        console(QStringLiteral("  %1: %2").arg(module->getName(),
                                               information ? information->getDescription() : QString()));
    }
    console(QObject::tr("%1 command(s) available").arg(CommandRegistry::getInstance()->getScriptNames().size()));
}

AboutCommand::AboutCommand()
    : Command(new CommandDescriptor(QObject::tr("Shows the about box"), QStringLiteral("about")),
              new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, QObject::tr("Help"), 100,
                                       QStringLiteral("about"), QObject::tr("About")))
{
    // Widgets may be created and run only on Qt's application thread, and execute opens a message
    // box.
    m_CommandExecution = InApplicationThread;
}

Command *AboutCommand::create() { return new AboutCommand(); }

void AboutCommand::execute()
{
    ProgrammDescription *description = Overseer::getInstance()->getProgrammDescription();
    if (!description)
        return;
    // Without a screen the name and version go to the console as one line in place of the box.
    if (Overseer::isHeadless()) {
        console(description->getProgramName() + QLatin1Char(' ') + description->getVersion());
        return;
    }
    // The box can live on the stack because exec() below returns only after the user has closed
    // it.
    QMessageBox box(Overseer::getInstance()->getMainWindow());
    box.setWindowTitle(QObject::tr("About %1").arg(description->getProgramName()));
    box.setTextFormat(Qt::RichText);
    box.setText(description->getAboutText());
    box.setIconPixmap(description->getVerticalLogo());
    box.exec();
}

StartMacroCommand::StartMacroCommand()
    : Command(new CommandDescriptor(QObject::tr("Starts recording a macro"), QStringLiteral("startmacro")),
              new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, QObject::tr("Macro"), 10,
                                       QStringLiteral("startmacro"), QObject::tr("Start recording")))
{
    m_CommandExecution = Synchronous;
}

Command *StartMacroCommand::create() { return new StartMacroCommand(); }

void StartMacroCommand::execute()
{
    // Starting during a recording begins again: the lines recorded so far are dropped.
    // MACRO_STARTED is fired inside this call, before the console line appears.
    MacroRecorder::getInstance()->start();
    console(QObject::tr("Macro recording started"));
}

StopMacroCommand::StopMacroCommand()
    : Command(new CommandDescriptor(QObject::tr("Stops recording and saves the macro"), QStringLiteral("stopmacro")),
              new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, QObject::tr("Macro"), 20,
                                       QStringLiteral("stopmacro"), QObject::tr("Stop recording")))
{
    m_CommandExecution = Synchronous;
    addParameterSet(textSet(QObject::tr("Macro"), QObject::tr("filename"), QObject::tr("The script file to write")));
    // The events below tell only of later changes, so a command created during a recording has to
    // take its first state from the recorder.
    disableCommand(!MacroRecorder::isRecording());
    EventManager *events = EventManager::getInstance();
    using namespace events::global;
    // The last argument names this command as the owner, the key under which the destructor
    // removes both functions.
    events->registerEventFunction(MACRO_STARTED, [this](Event *) { disableCommand(false); }, this);
    events->registerEventFunction(MACRO_STOPPED, [this](Event *) { disableCommand(true); }, this);
}

StopMacroCommand::~StopMacroCommand()
{
    // The registered functions capture this command; left registered, they would be called on a
    // deleted object at the next macro event.
    EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

Command *StopMacroCommand::create() { return new StopMacroCommand(); }

// Stops the recorder first, then trims and saves. Only stopmacro lines at the very end are cut:
// "echo a", "stopmacro x" leaves one line to write, while a stopmacro line followed by another
// command stays. A failure throws, so the run ends as failed.
void StopMacroCommand::execute()
{
    const QString fileName = textParameter(this, QObject::tr("filename"));
    QStringList lines;
    // Without a recording there is nothing to write: the file keeps what it holds.
    if (!MacroRecorder::getInstance()->stop(&lines))
        QEL_THROW(QObject::tr("No macro is being recorded (start recording first); %1 was left as it is")
                      .arg(fileName));
    // The line that stopped the recording is not part of the macro.
    while (!lines.isEmpty() && lines.last().startsWith(QLatin1String("stopmacro")))
        lines.removeLast();
    // From here on the recording is over even if saving fails. The recorder still holds the
    // untrimmed lines for getLines() until the next start.
    QString error;
    if (!MacroRecorder::save(fileName, lines, &error))
        QEL_THROW(QObject::tr("Couldn't write the macro to %1: %2").arg(fileName, error));
    // An empty recording is a success too: it writes an empty file and reports 0 lines.
    console(QObject::tr("Macro with %1 line(s) written to %2").arg(lines.size()).arg(fileName));
}

// Undo and redo share this class; the direction picks texts, shortcut, menu position and events.
// The base class arguments use the parameter, since m_Direction is not yet initialised when they
// are evaluated.
HistoryStepCommand::HistoryStepCommand(Direction which)
    : Command(new CommandDescriptor(which == Back ? QObject::tr("Undoes the last change")
                                                  : QObject::tr("Redoes the last undone change"),
                                    which == Back ? QStringLiteral("undo") : QStringLiteral("redo")),
              new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, QObject::tr("Edit"), which == Back ? 10 : 20,
                                       which == Back ? QStringLiteral("undo") : QStringLiteral("redo"),
                                       which == Back ? QObject::tr("Undo") : QObject::tr("Redo"))),
      m_Direction(which)
{
    m_CommandExecution = InCommandThread;
    UndoRedoManager *history = UndoRedoManager::getInstance();
    getCommandGUIDescriptors().front()->setShortcut(QKeySequence(which == Back ? QKeySequence::Undo : QKeySequence::Redo));
    // Takes the first state from the history itself, as the events report only later changes.
    disableCommand(which == Back ? !history->canUndo() : !history->canRedo());
    EventManager *events = EventManager::getInstance();
    using namespace events::global;
    // Each direction listens to its own pair of events: Back ignores changes to redo, and Forward
    // ignores changes to undo.
    events->registerEventFunction(which == Back ? UNDO_AVAILABLE : REDO_AVAILABLE, [this](Event *) { disableCommand(false); }, this);
    events->registerEventFunction(which == Back ? UNDO_NOT_AVAILABLE : REDO_NOT_AVAILABLE, [this](Event *) { disableCommand(true); }, this);
}

HistoryStepCommand::~HistoryStepCommand()
{
    // Both functions capture this command and must be gone before it is.
    EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

// Takes one step in the command's direction and tells when there was none. A successful undo makes
// the first condition false and goes on to the second, where the direction test fails before
// redo() could be called.
void HistoryStepCommand::execute()
{
    UndoRedoManager *history = UndoRedoManager::getInstance();
    if (m_Direction == Back && !history->undo())
        console(QObject::tr("Nothing to undo"));
    else if (m_Direction == Forward && !history->redo())
        console(QObject::tr("Nothing to redo"));
}

ViewSettingsCommand::ViewSettingsCommand()
    : Command(new CommandDescriptor(QObject::tr("Shows the settings"), QStringLiteral("viewsettings")), nullptr)
{
    // execute creates and shows widgets, which Qt allows only on the application thread. The
    // shared view pointer there is thus used from one thread and has no lock.
    m_CommandExecution = InApplicationThread;
    // Two sets offer two ways to call: id 0 carries a category, id 1 has no parameters and stands
    // for all settings.
    addParameterSet(textSet(QObject::tr("Category"), QObject::tr("category"),
                            QObject::tr("The settings group to show; all groups for \"Settings\"")));
    addParameterSet(ParameterSet(1, QObject::tr("All settings")));
}

Command *ViewSettingsCommand::create() { return new ViewSettingsCommand(); }

void ViewSettingsCommand::execute()
{
    if (Overseer::isHeadless()) {
        console(QObject::tr("The settings view needs a screen"));
        return;
    }
    QString category;
    // With set 1 the category stays empty, and the parameter of set 0 is not read.
    if (getSelectedParameterSetId() == 0)
        category = textParameter(this, QObject::tr("category"));
    // One view at a time: a second call shows the new category in its place.
    static QPointer<SettingsView> view;
    // The pointer becomes null by itself when the view is destroyed, so after the user closed the
    // view this deletes nothing, and an open one is deleted exactly once.
    delete view.data();
    QMenu *menu = MenuAndToolbarManager::getInstance()->getMenu(QStringLiteral("Settings"));
    view = new SettingsView(menu, category, Overseer::getInstance()->getMainWindow());
    // Closing then frees the view instead of hiding it, which also clears the pointer above.
    view->setAttribute(Qt::WA_DeleteOnClose);
    // This only informs: the empty view is shown all the same.
    if (view->entryCount() == 0)
        console(QObject::tr("There are no settings to show"));
    view->show();
    // Showing alone does not promise the front place or the keyboard focus, so both are asked for.
    view->raise();
    view->activateWindow();
}

Command *UndoCommand::create() { return new UndoCommand(); }

Command *RedoCommand::create() { return new RedoCommand(); }

void registerFrameworkCommands()
{
    // The initialiser of a local static runs once, even with several threads calling, so repeated
    // calls register nothing twice. A new framework command needs a line here; create functions
    // are passed, so no command is built at this point.
    static const bool registered = [] {
        ModuleFactory::registerPrimaryCommand(&ExitCommand::create);
        ModuleFactory::registerPrimaryCommand(&ExecuteScriptCommand::create);
        ModuleFactory::registerPrimaryCommand(&EchoCommand::create);
        ModuleFactory::registerPrimaryCommand(&AboutCommand::create);
        ModuleFactory::registerPrimaryCommand(&ListModulesCommand::create);
        ModuleFactory::registerPrimaryCommand(&StartMacroCommand::create);
        ModuleFactory::registerPrimaryCommand(&StopMacroCommand::create);
        ModuleFactory::registerPrimaryCommand(&UndoCommand::create);
        ModuleFactory::registerPrimaryCommand(&RedoCommand::create);
        ModuleFactory::registerPrimaryCommand(&ViewSettingsCommand::create);
        return true;
    }();
    // The variable exists only for its initialiser; this keeps the compiler from warning that it
    // is unused.
    Q_UNUSED(registered);
}

} // namespace main
} // namespace qel
