/*
 * Follows a command from a menu action, a parameter window or a widget to its run, and its reports
 * back to the widget. Small commands defined here do the work: one blocks until it is told to end,
 * others count their runs or keep the value they were given. Commands can run in another thread
 * than the test, so shared values are atomic or guarded by a mutex, and effects that arrive
 * through the event loop are polled with the QTRY macros. The two menu commands must be registered
 * in initTestCase() before the tests look them up.
 */
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/panels/DefaultCommandWidget.h"
#include "kernel/main/commands/FrameworkCommands.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/panels/ParameterWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace qel::main;

namespace {

/// Runs until it is released or stopped, reporting text and progress on the way.
class BlockingCommand : public Command
{
public:
    // Static, so that a test can release the command without using a pointer to it. The mutex
    // guards the flag, and the condition variable tells of a change to it or of an abort.
    static std::mutex mutex;
    static std::condition_variable changed;
    // Each test that uses it sets it to false before the start, since a true left from an earlier
    // test would let execute() return at once.
    static bool release;

    BlockingCommand() : Command(new CommandDescriptor("Waits to be released", "tstblocking"))
    {
        // The widget is expected to offer its stop button for a command marked like this.
        m_Abortable = true;
    }
    void execute() override
    {
        // Both reports are sent before the wait, so a test can see them while the command is still
        // held.
        updateText("working on it");
        updateProcessed(40);
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked under the lock before sleeping and after each wake-up. A
        // release that came before the wait is therefore not missed, and a spurious wake-up does
        // not end the run.
        changed.wait(lock, [this] { return release || isAborted(); });
    }
    void abort() override
    {
        // The base call comes first, so that isAborted() holds when the waiting thread looks
        // again. The lock is needed for the notification: without it, the call could fall between
        // the check of the condition and the sleep and be lost.
        Command::abort();
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }
};
std::mutex BlockingCommand::mutex;
std::condition_variable BlockingCommand::changed;
bool BlockingCommand::release = false;

/// A widget that counts the calls of its hooks, as a module's widget overrides them.
class CountingWidget : public DefaultCommandWidget
{
public:
    using DefaultCommandWidget::DefaultCommandWidget;
    // Atomic, so that the test can read the counts whichever thread calls the hooks.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};

protected:
    void commandStarted() override
    {
        // Counted before the base class does its part, so a test that sees the count may still be
        // ahead of the changes to the button and the progress bar. Those are polled separately for
        // this reason.
        ++started;
        DefaultCommandWidget::commandStarted();
    }
    void commandFinished() override
    {
        ++finished;
        DefaultCommandWidget::commandFinished();
    }
};

std::atomic<int> runs{0};
// Written by execute() and read by the test, both under lastMutex, because a QString may not be
// read while another thread assigns it.
QString lastValue;
std::mutex lastMutex;

/// "tstmenucommand": a main-menu command with one text parameter.
class MenuCommand : public Command
{
public:
    MenuCommand()
        : Command(new CommandDescriptor("Takes a name", "tstmenucommand"),
                  new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, "Tests", 1, "tstmenucommand", "Name it"))
    {
        // execute() runs in the command thread, which is why it takes the lock around lastValue.
        m_CommandExecution = InCommandThread;
        ParameterSet set(0, "Name");
        set.addParameter(new Parameter<QString>("name"));
        addParameterSet(set);
    }
    static Command *create() { return new MenuCommand(); }
    void execute() override
    {
        // The value can be null when the parameter was not set, in which case an empty text is
        // kept.
        const QString *value = getSelectedParameterSet()->getParameter(0)->getNativeValue<QString>();
        std::lock_guard<std::mutex> lock(lastMutex);
        lastValue = value ? *value : QString();
        // Raised after the value is stored, so a counted run has its value in place.
        ++runs;
    }
};

std::atomic<int> plainRuns{0};
class PlainCommand : public Command
{
public:
    PlainCommand()
        : Command(new CommandDescriptor("No parameters", "tstplaincommand"),
                  new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, "Tests", 2, "tstplaincommand", "Plain"))
    {
    }
    static Command *create() { return new PlainCommand(); }
    void execute() override { ++plainRuns; }
};

/// "tstmeasure": a number and a list of numbers, as Edit → Measure asks for.
class MeasureCommand : public Command
{
public:
    // It has no GUI descriptor and is not registered: the test that uses it makes it directly and
    // hands it to a parameter window.
    MeasureCommand() : Command(new CommandDescriptor("Takes numbers", "tstmeasure"))
    {
        // The order of the parameters is the order of the entry fields: field 0 is "measure" and
        // field 1 is "point".
        ParameterSet set(0, "Measure");
        set.addParameter(new Parameter<double>("measure"));
        set.addParameter(new Parameter<std::vector<double>>("point"));
        addParameterSet(set);
    }
    static Command *create() { return new MeasureCommand(); }
    void execute() override {}
};

} // namespace

class TestCommandWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void widgetFollowsRunAndStops();
    void widgetSeesNormalEnd();
    void actionWithoutParametersRunsAtOnce();
    void actionWithParametersOpensWindow_data();
    void actionWithParametersOpensWindow();
    void openFunctionReplacesWindow();
    void disabledCommandDoesNothing();
    void exitAsksBeforeClosing();
    void refusedEntriesAreNamed_data();
    void refusedEntriesAreNamed();

private:
    QTemporaryDir m_Dir;
};

void TestCommandWidgets::initTestCase()
{
    // Comes first, so that whatever is set up afterwards uses the settings file in the temporary
    // folder.
    Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
    ModuleFactory::registerPrimaryCommand(&MenuCommand::create);
    ModuleFactory::registerPrimaryCommand(&PlainCommand::create);
    installMainWindowWidgets();
    // The menus are built after the two commands are registered, so that their entries can be
    // included.
    buildMainWindowMenus();
}

void TestCommandWidgets::widgetFollowsRunAndStops()
{
    BlockingCommand::release = false;
    auto *command = new BlockingCommand();
    // The widget is attached before the command is handed over, so that it misses none of its
    // reports.
    CountingWidget widget(command);
    // The widget itself is not shown, so isVisible() would be false in any case; isVisibleTo()
    // asks whether the button would show with it.
    QVERIFY(widget.getStopButton()->isVisibleTo(&widget));
    QVERIFY(CommandProcessor::getInstance()->processCommand(command, Command::InCommandThread));
    QTRY_COMPARE(widget.getTextLabel()->text(), QString("working on it"));
    QTRY_COMPARE(widget.getProgressBar()->value(), 40);
    QTRY_COMPARE(widget.started.load(), 1);
    // A click on a disabled button has no effect, so the test waits until the start has enabled
    // it.
    QTRY_VERIFY(widget.getStopButton()->isEnabled());
    // The click has to reach BlockingCommand::abort(), as nothing sets release in this test;
    // otherwise the command would never end.
    QTest::mouseClick(widget.getStopButton(), Qt::LeftButton);
    QTRY_COMPARE(widget.finished.load(), 1);
    // After the end the widget no longer points to the command.
    QVERIFY(!widget.getCommand());
    QTRY_VERIFY(!widget.getStopButton()->isEnabled());
    // The next test resets release without taking the lock, so no command may still be waiting on
    // it.
    QVERIFY(CommandProcessor::getInstance()->waitForIdle(-1));
}

void TestCommandWidgets::widgetSeesNormalEnd()
{
    BlockingCommand::release = false;
    auto *command = new BlockingCommand();
    // Fetched before the run, so that the final state can be read without touching the command
    // once it has ended.
    qel::util::VyrPointer<Future> future = command->getFuture();
    auto *widget = new CountingWidget(command);
    QVERIFY(CommandProcessor::getInstance()->processCommand(command, Command::InCommandThread));
    QTRY_COMPARE(widget->started.load(), 1);
    {
        // The block frees the mutex before the polling starts. If it were still held, the command
        // could not return from its wait.
        std::lock_guard<std::mutex> lock(BlockingCommand::mutex);
        BlockingCommand::release = true;
        BlockingCommand::changed.notify_all();
    }
    QTRY_COMPARE(widget->finished.load(), 1);
    // The state is a set of bits, so the flag is tested with a mask and not by equality.
    QVERIFY(future->getState() & Future::Finished);
    // The command itself reported no more than 40; the widget fills the bar when the run ends
    // normally.
    QTRY_COMPARE(widget->getProgressBar()->value(), 100);
    delete widget;
}

void TestCommandWidgets::actionWithoutParametersRunsAtOnce()
{
    Command *primary = ModuleManager::getInstance()->getCommand("tstplaincommand");
    QVERIFY(primary);
    QAction *action = commandAction(primary, primary->getCommandGUIDescriptors().front());
    // The counter runs on through all tests, so only the difference is compared.
    const int before = plainRuns;
    action->trigger();
    QVERIFY(CommandProcessor::getInstance()->waitForIdle(-1));
    QCOMPARE(plainRuns.load(), before + 1);
}

void TestCommandWidgets::actionWithParametersOpensWindow_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("plain name") << "upper jaw";
    // Brackets and commas also separate the arguments of a script line. The name has to reach the
    // command unchanged and as one value.
    QTest::newRow("name with separators") << "jaw (left), v2";
}

void TestCommandWidgets::actionWithParametersOpensWindow()
{
    QFETCH(QString, entry);
    Command *primary = ModuleManager::getInstance()->getCommand("tstmenucommand");
    QVERIFY(primary);
    QAction *action = commandAction(primary, primary->getCommandGUIDescriptors().front());
    const int before = runs;
    action->trigger();
    // With a parameter to ask for, the action only opens the window; the run starts when the
    // window is accepted.
    QCOMPARE(runs.load(), before);
    ParameterWindow *window = nullptr;
    // The window may hang below the application object or the main window, so both are searched.
    // The assignment inside the condition keeps the window that was found.
    QTRY_VERIFY((window = qApp->findChild<ParameterWindow *>()) != nullptr
                || (window = Overseer::getInstance()->getMainWindow()->findChild<ParameterWindow *>()) != nullptr);
    QLineEdit *edit = window->findChild<QLineEdit *>();
    QVERIFY(edit);
    edit->setText(entry);
    // Becomes null when the window is destroyed. It has to be set before accept(), after which the
    // plain pointer may no longer be used.
    QPointer<ParameterWindow> guard(window);
    window->accept();
    QVERIFY(CommandProcessor::getInstance()->waitForIdle(-1));
    QCOMPARE(runs.load(), before + 1);
    std::lock_guard<std::mutex> lock(lastMutex);
    QCOMPARE(lastValue, entry);
    // Accepting must also get rid of the window, which may happen only when the event loop runs
    // again.
    QTRY_VERIFY(guard.isNull());
}

void TestCommandWidgets::openFunctionReplacesWindow()
{
    Command *primary = ModuleManager::getInstance()->getCommand("tstmenucommand");
    CommandGUIDescriptor *descriptor = primary->getCommandGUIDescriptors().front();
    int opened = 0;
    // The function takes the place of the parameter window: it is called once, and no run starts.
    descriptor->setGUIOpenFunction([&opened] { ++opened; });
    const int before = runs;
    commandAction(primary, descriptor)->trigger();
    QCOMPARE(opened, 1);
    QCOMPARE(runs.load(), before);
    // The descriptor belongs to the registered command and outlives this test, while the function
    // refers to the local counter. It must be taken out before that counter is gone.
    descriptor->setGUIOpenFunction({});
}

void TestCommandWidgets::disabledCommandDoesNothing()
{
    Command *primary = ModuleManager::getInstance()->getCommand("tstplaincommand");
    primary->disableCommand(true);
    const int before = plainRuns;
    // Called directly rather than through the action, so the result does not depend on whether the
    // action itself is enabled.
    triggerCommand(primary, primary->getCommandGUIDescriptors().front());
    // Waiting first makes sure that a run started by mistake would have been counted.
    QVERIFY(CommandProcessor::getInstance()->waitForIdle(-1));
    QCOMPARE(plainRuns.load(), before);
    // The same command object serves the other tests, so it must be enabled again.
    primary->disableCommand(false);
}

void TestCommandWidgets::exitAsksBeforeClosing()
{
    registerFrameworkCommands();
    Overseer *overseer = Overseer::getInstance();
    overseer->getMainWindow()->show();
    int asked = 0;
    // The event is ignored within the signal, so the window learns of the refusal before it
    // decides whether to close.
    const auto connection = connect(overseer, &Overseer::mainWindowClosed, this, [&asked](QCloseEvent *event) {
        ++asked;
        event->ignore(); // as a listener that keeps unsaved work does
    });
    QVERIFY(overseer->executeNativeCommand("exit"));
    QTRY_COMPARE(asked, 1);
    QVERIFY(overseer->getMainWindow()->isVisible());
    // The lambda refers to a local counter, so it must not stay connected to the longer-lived
    // Overseer.
    disconnect(connection);
}

void TestCommandWidgets::refusedEntriesAreNamed_data()
{
    QTest::addColumn<QString>("measure");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("said");
    QTest::newRow("a text for a number") << "ten" << "[1,2,3]" << "Parameter failure: 'measure' takes a number, not 'ten'";
    QTest::newRow("a text for a list")
        << "10" << "here" << "Parameter failure: 'point' takes a list of numbers such as [1,2.5,3], not 'here'";
    // An empty text is no number either. Both failures go into one line, in the order of the
    // parameters and joined by a semicolon.
    QTest::newRow("both")
        << "" << "x"
        << "Parameter failure: 'measure' takes a number, not ''; 'point' takes a list of numbers such as [1,2.5,3], not 'x'";
}

void TestCommandWidgets::refusedEntriesAreNamed()
{
    QFETCH(QString, measure);
    QFETCH(QString, point);
    QFETCH(QString, said);
    // Declared before the window, so it is destroyed after it; the window works on this command's
    // parameter sets.
    MeasureCommand command;
    ParameterWindow window(&command, &command.getParameterSets());
    const QList<QLineEdit *> edits = window.findChildren<QLineEdit *>();
    QCOMPARE(edits.size(), 2);
    edits[0]->setText(measure);
    edits[1]->setText(point);
    OutputConsole *console = Overseer::getInstance()->getOutputConsole();
    // The console keeps the lines of earlier rows, so only those added from here on are compared.
    const int before = console->getLines().size();
    // An empty result stands for refused entries; the reason goes to the console.
    QCOMPARE(window.applyEntries(), QString());
    QTRY_VERIFY(console->getLines().size() > before);
    QCOMPARE(console->getLines().mid(before), QStringList{said});
}

QTEST_MAIN(TestCommandWidgets)
#include "tst_commandwidgets.moc"
