/*
 * Follows commands from script text to their run: the interpreter reads a line and picks a
 * parameter set by count and type, the registry makes instances by script name, and the processor
 * executes them. The test commands are registered before main by g_Registered. Those that take a
 * file name note each run in a shared list, which a test empties with takeRuns once its runs are
 * over. init clears that list and the captured log before each test, so that checks see the
 * current row alone. Cloning, settings events, parameter panels and menu descriptors are tested
 * directly on the objects.
 */
#include "kernel/main/panels/AbstractParameterSetPanel.h"
#include "kernel/main/parameters/CastClass.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/commands/SettingsCommand.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kernel/main/parameters/TypeSolver.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

#include <QAction>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

using namespace qel::main;

namespace {

// Every run of the file-taking test commands, in order: (script name, value).
std::mutex g_RunMutex;
// Guarded by g_RunMutex, as commands may append from command threads while the test thread reads.
QList<QPair<QString, QString>> g_Runs;

void recordRun(const QString &name, const QString &value)
{
    std::lock_guard<std::mutex> lock(g_RunMutex);
    g_Runs.append(qMakePair(name, value));
}

// Copies and empties the list under one lock, so no run is handed out twice or lost in between.
// Callers must first make sure that the runs they expect have ended.
QList<QPair<QString, QString>> takeRuns()
{
    std::lock_guard<std::mutex> lock(g_RunMutex);
    QList<QPair<QString, QString>> runs = g_Runs;
    g_Runs.clear();
    return runs;
}

// Shaped like the scene's point selection: three sets told apart by count and type.
class SelectPointLike : public Command
{
public:
    // Set 0 takes four values, sets 1 and 2 take three each, so for three values the types decide:
    // (1,2.5,-3) fits the three numbers of set 1, and (M,[1,2,3],7) fits the name, list and index
    // of set 2.
    SelectPointLike() : Command(new CommandDescriptor("Adds a point", "tstselectpoint"))
    {
        ParameterSet byName(0, "");
        byName.addParameter(new Parameter<QString>("name", "Element name"));
        byName.addParameter(new Parameter<double>("x"));
        byName.addParameter(new Parameter<double>("y"));
        byName.addParameter(new Parameter<double>("z"));
        addParameterSet(byName);
        ParameterSet byCoordinates(1, "");
        byCoordinates.addParameter(new Parameter<double>("x"));
        byCoordinates.addParameter(new Parameter<double>("y"));
        byCoordinates.addParameter(new Parameter<double>("z"));
        addParameterSet(byCoordinates);
        ParameterSet byFace(2, "");
        byFace.addParameter(new Parameter<QString>("name"));
        byFace.addParameter(new Parameter<std::vector<double>>("point"));
        // Unsigned on purpose for the tests: 7 is taken, while -7 makes the whole set unfit.
        byFace.addParameter(new Parameter<unsigned int>("index"));
        addParameterSet(byFace);
    }
    // Static and without arguments, so that its address can be handed to registerCreator.
    static Command *create() { return new SelectPointLike(); }
    void execute() override {}
};

// Shaped like the element selection: a list of names, or nothing to deselect all.
class SelectElementsLike : public Command
{
public:
    SelectElementsLike() : Command(new CommandDescriptor("Selects elements", "tstselectelements"))
    {
        // Made anew for each instance and deleted in the destructor; the parameter is merely
        // pointed to it.
        m_CastClass = new QStringVectorCastClass();
        ParameterSet names(1, "Select mutiple scene elements");
        auto *parameter = new Parameter<std::vector<QString>>("names");
        parameter->setCastClass(m_CastClass);
        names.addParameter(parameter);
        addParameterSet(names);
        // A set without parameters is the match for a call without arguments.
        addParameterSet(ParameterSet(2, "Deselect all scene elements"));
    }
    ~SelectElementsLike() override { delete m_CastClass; }
    static Command *create() { return new SelectElementsLike(); }
    void execute() override {}

private:
    QStringVectorCastClass *m_CastClass;
};

// The counts 1 and 3 already tell the sets apart; the types then decide whether the values are
// accepted, so tstmeasure(wide) fits neither.
class MeasureLike : public Command
{
public:
    MeasureLike() : Command(new CommandDescriptor("Sets the measure", "tstmeasure"))
    {
        ParameterSet distance(0, "");
        distance.addParameter(new Parameter<double>("distance"));
        addParameterSet(distance);
        ParameterSet points(1, "");
        points.addParameter(new Parameter<double>("unit length"));
        points.addParameter(new Parameter<std::vector<double>>("point 1"));
        points.addParameter(new Parameter<std::vector<double>>("point 2"));
        addParameterSet(points);
    }
    static Command *create() { return new MeasureLike(); }
    void execute() override {}
};

// Takes one file name and records every run.
class FileCommand : public Command
{
public:
    // The name is an argument so that one class can stand behind several script names.
    explicit FileCommand(const QString &name) : Command(new CommandDescriptor("Loads a file", name))
    {
        ParameterSet set(0, "");
        set.addParameter(new Parameter<QString>("filename"));
        addParameterSet(set);
        // Tests that pass -1 instead of a mode read the recorded runs right after the call, which
        // works only if the command ends within it.
        m_CommandExecution = Synchronous;
    }
    void execute() override
    {
        Parameter<QString> value("noName", "noDesc");
        // Holds the typed copy that solve fills from the selected parameter. If that fails nothing
        // is recorded, and the test notices the missing run.
        if (!TypeSolver::solve(value, *getSelectedParameterSet()->getParameter(0)))
            return;
        recordRun(getScriptName(), *value.getValue());
    }
};

class Setting : public SettingsCommand
{
public:
    Setting() : SettingsCommand(new CommandDescriptor("Changes a setting", "tstsetting")) {}
    static Command *create() { return new Setting(); }
    // Announces each time; whether an event goes out depends on the flag set with setAnnounce.
    void execute() override { announceChange(); }
};

class WithMenu : public Command
{
public:
    WithMenu()
        : Command(new CommandDescriptor("Has actions", "tstmenu"),
                  new CommandGUIDescriptor(CommandGUIDescriptor::MainMenu, "Scene", 10, "tstmenu", "Menu text"))
    {
        // Added after the main menu entry given to the base constructor, so
        // guiDescriptorsFollowTheCommand finds the menu entry at the front and this one at the
        // back.
        auto *context = new CommandGUIDescriptor(CommandGUIDescriptor::ContextMenu, "scenetree", 0, "tstmenu", "Ctx");
        context->useOnly(1);
        addCommandGUIDescriptor(context);
    }
    static Command *create() { return new WithMenu(); }
    void execute() override {}
};

// Takes one text like FileCommand: fails with "no way" for the text "fail"; else runs its
// text as a line of its own run and fails with what that run's failure says.
class Relay : public FileCommand
{
public:
    using FileCommand::FileCommand;
    // Lines nest by quoting: for tstrelay("tstrelay(fail)") the outer run gets the text
    // tstrelay(fail) and runs it, the inner run gets fail and throws, and the outer one throws
    // again with the text it received in error.
    void execute() override
    {
        Parameter<QString> value("noName", "noDesc");
        if (!TypeSolver::solve(value, *getSelectedParameterSet()->getParameter(0)))
            QEL_THROW("no line");
        if (*value.getValue() == QLatin1String("fail"))
            QEL_THROW("no way");
        QString error;
        if (!runLineAndWait(*value.getValue(), &error))
            QEL_THROW(error);
    }
};

// The lambda is called while the globals are set up, before main and before an application object
// exists. It hands over creators and makes no command itself; the constant gives the call a place
// to happen and is checked in initTestCase.
const bool g_Registered = [] {
    CommandRegistry *registry = CommandRegistry::getInstance();
    registry->registerCreator(&SelectPointLike::create);
    registry->registerCreator(&SelectElementsLike::create);
    registry->registerCreator(&MeasureLike::create);
    // A lambda is needed where the constructor takes the script name, since a creator has no
    // arguments.
    registry->registerCreator([] { return new FileCommand("tstload"); });
    registry->registerCreator([] { return new FileCommand("tstother"); });
    registry->registerCreator(&Setting::create);
    registry->registerCreator(&WithMenu::create);
    registry->registerCreator([] { return new Relay("tstrelay"); });
    registry->registerCreator([] { return new Relay("tstrelayother"); });
    return true;
}();

// Expects a command whose chosen set has a first parameter. A null answer for the typed value
// becomes an empty list, so callers can compare without a check of their own.
std::vector<QString> namesOf(Command *command)
{
    auto *names = command->getSelectedParameterSet()->getParameter(0)->getNativeValue<std::vector<QString>>();
    return names ? *names : std::vector<QString>();
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private:
    // Points into the logger, which owns the sink after initTestCase.
    qel::log::CapturingLogSink *m_Log = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY(g_Registered);
        auto sink = std::make_unique<qel::log::CapturingLogSink>();
        // Fetched before the move below, which leaves the unique_ptr empty.
        m_Log = sink.get();
        qel::log::Logger::getInstance()->addSink(std::move(sink));
    }
    void init()
    {
        // Qt Test calls init before every test function and data row, so neither messages nor runs
        // carry over to the next one.
        m_Log->clear();
        takeRuns();
    }

    void parameterSetIsChosenByCountThenType_data()
    {
        QTest::addColumn<QString>("line");
        // The id of the set that must be chosen, or -1 if the line must be refused.
        QTest::addColumn<int>("setId");
        QTest::newRow("name and coordinates") << "tstselectpoint(Model,1,2,3)" << 0;
        QTest::newRow("coordinates only") << "tstselectpoint(1,2.5,-3)" << 1;
        // Quotes do not keep a number from being read as one, whereas the quoted list further down
        // stays text and fits no list parameter.
        QTest::newRow("quoted number is a number") << "tstselectpoint(\"1\",2,3)" << 1;
        // The count goes first: four values leave only set 0, so 17 is taken as a name although it
        // looks like a number.
        QTest::newRow("numeric element name") << "tstselectpoint(17,1,2,3)" << 0;
        QTest::newRow("name point face") << "tstselectpoint(M,[1,2,3],7)" << 2;
        // Three values leave sets 1 and 2. M is no number, which rules out set 1, and -7 does not
        // fit the unsigned index of set 2.
        QTest::newRow("negative face index") << "tstselectpoint(M,[1,2,3],-7)" << -1;
        QTest::newRow("quoted list is text") << "tstselectpoint(M,\"[1,2,3]\",7)" << -1;
        QTest::newRow("too few") << "tstselectpoint(1,2)" << -1;
        QTest::newRow("too many") << "tstselectpoint(M,1,2,3,4)" << -1;
        QTest::newRow("word for coordinate") << "tstselectpoint(a,b,c)" << -1;
        QTest::newRow("deselect all") << "tstselectelements()" << 2;
        QTest::newRow("deselect without parentheses") << "tstselectelements" << 2;
        // An empty list is still one argument, so this picks the set of names and not the one that
        // deselects all.
        QTest::newRow("empty name list") << "tstselectelements([])" << 1;
        QTest::newRow("name list") << "tstselectelements([a,\"b,c\"])" << 1;
        // A single name is not turned into a list of one.
        QTest::newRow("bare name is no list") << "tstselectelements(a)" << -1;
        QTest::newRow("measure distance") << "tstmeasure(2.5)" << 0;
        QTest::newRow("measure points") << "tstmeasure(1,[0,0,0],[1,0,0])" << 1;
        QTest::newRow("measure word") << "tstmeasure(wide)" << -1;
        // One unreadable element is enough to make the list, and with it the set, unfit.
        QTest::newRow("measure broken point") << "tstmeasure(1,[0,0,0],[1,x,0])" << -1;
    }
    void parameterSetIsChosenByCountThenType()
    {
        QFETCH(QString, line);
        QFETCH(int, setId);
        QString error;
        // interpret hands over a new command that belongs to the caller, or null with the reason
        // in error. The command is not run here, so just the choice of the set is tested.
        std::unique_ptr<Command> command(SimpleCommandInterpreter::interpret(line, &error));
        if (setId < 0) {
            QVERIFY(!command);
            QVERIFY(error.contains("No parameter set of"));
            // A refused line has no command to look at, so the checks below do not apply.
            return;
        }
        QVERIFY2(command, qPrintable(error));
        QCOMPARE(command->getSelectedParameterSetId(), setId);
        // Choosing the set is not enough: each of its parameters must have received its value too.
        for (AbstractParameter *parameter : command->getSelectedParameterSet()->getParameterList())
            QVERIFY(parameter->hasValue());
    }

    void namesKeepTheirExactText()
    {
        std::unique_ptr<Command> command(SimpleCommandInterpreter::interpret("tstselectelements([a,\"b,c\",\" d\"])"));
        QVERIFY(command);
        // The comma inside the quotes belongs to the name and the leading blank of the last one is
        // kept, so the list has three entries and not four.
        QCOMPARE(namesOf(command.get()), (std::vector<QString>{"a", "b,c", " d"}));
        std::unique_ptr<Command> none(SimpleCommandInterpreter::interpret("tstselectelements([])"));
        QVERIFY(none && namesOf(none.get()).empty());
    }

    void outsideTextRunsOneCommandWithThatValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain path") << "/scans/upper.ply";
        QTest::newRow("path with separators")
            << "/tmp/we,ird)name]\"quoted\"\nline.ply";
        // Pasted in as it stands, this would read tstload(x),tstother(y), which is two calls. The
        // line must carry it as one value.
        QTest::newRow("closing and second call") << "x),tstother(y";
        QTest::newRow("line break and second call") << "a)\ntstother(b";
        // Must arrive as the text it is and not be taken for a list of two.
        QTest::newRow("list lookalike") << "[a,b]";
        QTest::newRow("quote injection") << "\",tstother(\"";
        // The value ends in a single backslash, which must not cancel whatever closes the value in
        // the line.
        QTest::newRow("backslash end") << "C:\\dir\\";
        QTest::newRow("blanks") << "  spaced  ";
        QTest::newRow("empty") << "";
    }
    void outsideTextRunsOneCommandWithThatValue()
    {
        QFETCH(QString, value);
        const QString line = ScriptLine::build("tstload", {value});
        // A line break in the value has to be written in another form, so that the script line
        // stays a single line, and must come back as a break in the run.
        QVERIFY(!line.contains('\n'));
        QString error;
        // Synchronous, so the run is over when the call returns and takeRuns can follow directly.
        QVERIFY2(CommandProcessor::getInstance()->executeScriptLine(line, Command::Synchronous, false, &error),
                 qPrintable(error));
        const auto runs = takeRuns();
        // One run exactly: a second call slipping out of the value would show up here as a further
        // entry.
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().first, QString("tstload"));
        QCOMPARE(runs.first().second, value);
    }

    void linesRunSafelyFromManyThreads()
    {
        const int threads = 8;
        // A constant known at compile time, which is why the lambda below can use it without
        // capturing it.
        const int linesPerThread = 40;
        std::vector<std::thread> workers;
        // Refusals are counted and checked later on the test thread, since QVERIFY inside a worker
        // would merely leave the lambda. The count is atomic because all workers share it.
        std::atomic<int> refused{0};
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t, &refused] {
                for (int i = 0; i < linesPerThread; ++i) {
                    // Names the thread and the line, so each value is different; the comma makes
                    // quoting necessary in each line.
                    const QString value = QString("t%1,l%2").arg(t).arg(i);
                    // Odd lines run within the call, even ones in a command thread, so both ways
                    // are mixed in each worker.
                    const int mode = i % 2 ? Command::Synchronous : Command::InCommandThread;
                    if (!CommandProcessor::getInstance()->executeScriptLine(ScriptLine::build("tstload", {value}), mode))
                        ++refused;
                }
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        // Joining the workers is not enough, because the even lines may still be running in
        // command threads.
        QVERIFY(CommandProcessor::getInstance()->waitForIdle());
        QCOMPARE(refused.load(), 0);
        // The order across threads is open, so the values are gathered in a set: 8 threads with 40
        // lines give 320 different ones, and a lost or garbled value changes the result.
        QSet<QString> seen;
        for (const auto &run : takeRuns())
            seen.insert(run.second);
        QCOMPARE(seen.size(), threads * linesPerThread);
        QVERIFY(seen.contains("t7,l39"));
    }

    void scriptErrorsAreLoggedAndRefused_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << "nosuchcommand(1)" << "Unknown command 'nosuchcommand'";
        QTest::newRow("unfit arguments") << "tstselectpoint(a,b)" << "No parameter set of 'tstselectpoint'";
        QTest::newRow("malformed") << "tstload(\"open" << "Invalid script line";
        // The line is refused as a whole: not even the first call may run, which the check for an
        // empty run list confirms.
        QTest::newRow("two calls") << "tstload(a)tstother(b)" << "Invalid script line";
    }
    void scriptErrorsAreLoggedAndRefused()
    {
        QFETCH(QString, line);
        QFETCH(QString, message);
        QVERIFY(!CommandProcessor::getInstance()->executeScriptLine(line, Command::Synchronous));
        QVERIFY(m_Log->contains(message, 1000));
        QVERIFY(takeRuns().isEmpty());
    }

    // A line's failure names its command, but not when the command that ran it is the
    // same: its own failure line names it once already.
    void failuresOfInnerLinesNameTheirCommandOnce_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("own") << "tstrelay(fail)" << "no way";
        QTest::newRow("same command inside") << "tstrelay(\"tstrelay(fail)\")" << "no way";
        // The inner line belongs to a different command, so its name is put in front of the
        // reason.
        QTest::newRow("another command inside") << "tstrelay(\"tstrelayother(fail)\")"
                                                << "The command 'tstrelayother' failed: no way";
    }
    void failuresOfInnerLinesNameTheirCommandOnce()
    {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        std::unique_ptr<Command> command(SimpleCommandInterpreter::interpret(line));
        QVERIFY(command);
        QString failure;
        try {
            // Called directly and not through the processor, so that the exception reaches this
            // test instead of ending as a failed future. If nothing is thrown, failure stays empty
            // and the comparison below fails.
            command->execute();
        } catch (const qel::Exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        QCOMPARE(failure, reason);
    }

    void recordedLineRunsTheSameCommandAgain()
    {
        QStringList recorded;
        CommandProcessor *processor = CommandProcessor::getInstance();
        // The function refers to a local list, so it has to be taken away again before that list
        // is gone.
        processor->setRecordFunction([&recorded](const QString &line) { recorded << line; });
        const QString value = "/tmp/a,b (copy)].ply";
        // The last argument decides about recording: this line is recorded and the next is not,
        // which leaves one entry.
        QVERIFY(processor->executeScriptLine(ScriptLine::build("tstload", {value}), -1, true));
        QVERIFY(processor->executeScriptLine(ScriptLine::build("tstload", {"unrecorded"}), -1, false));
        processor->setRecordFunction(nullptr);
        QCOMPARE(recorded.size(), 1);
        // Drops the runs of the two lines above, so that only the repeated line is counted.
        takeRuns();
        QVERIFY(processor->executeScriptLine(recorded.first(), -1, false));
        const auto runs = takeRuns();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().second, value);

        std::unique_ptr<Command> points(SimpleCommandInterpreter::interpret("tstselectpoint(M,[1.5,2,3],7)"));
        // Numbers come back as they were written: 1.5 keeps its fraction and 2 gains none.
        QCOMPARE(points->buildScriptLine(), QString("tstselectpoint(M,[1.5,2,3],7)"));
    }

    void registryMakesFreshInstances()
    {
        CommandRegistry *registry = CommandRegistry::getInstance();
        QVERIFY(registry->contains("TSTMEASURE"));
        Command *primary = registry->getCommand("tstmeasure");
        QVERIFY(primary);
        // getCommand gives out the registry's one primary instance, which callers must not delete;
        // create makes a new one for the caller to own, hence the unique_ptr for those.
        QCOMPARE(registry->getCommand("tstmeasure"), primary);
        std::unique_ptr<Command> a(registry->create("tstmeasure"));
        std::unique_ptr<Command> b(registry->create("tstmeasure"));
        QVERIFY(a && b && a.get() != b.get() && a.get() != primary);
        QVERIFY(!registry->create("unknown"));
        QVERIFY(registry->getScriptNames().contains("tstselectpoint"));
        QVERIFY(!registry->registerCreator(nullptr));
    }

    void primaryInstanceRunsAsAClone()
    {
        CommandRegistry *registry = CommandRegistry::getInstance();
        Command *primary = registry->getCommand("tstload");
        QVERIFY(primary->setParameters({"/tmp/from menu.ply"}));
        // The primary instance belongs to the registry and must survive the run, so the processor
        // runs a copy that carries the value set above.
        QVERIFY(CommandProcessor::getInstance()->processCommand(primary, Command::Synchronous));
        QCOMPARE(registry->getCommand("tstload"), primary);
        QCOMPARE(primary->getScriptName(), QString("tstload"));   // still alive
        QVERIFY(!primary->getFuture()->hasEnded());                // the clone ran
        const auto runs = takeRuns();
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().second, QString("/tmp/from menu.ply"));
    }

    void secondCommandOfOneNameIsIgnored()
    {
        CommandRegistry *registry = CommandRegistry::getInstance();
        // The second creator is accepted at first, because its script name is known only once it
        // has made a command. The clash shows when resolve is called, and the first registration
        // stays in force.
        QVERIFY(registry->registerCreator([] { return new FileCommand("tstmeasure"); }));
        registry->resolve();
        QVERIFY(m_Log->contains("registered twice", 1000));
        std::unique_ptr<Command> command(registry->create("tstmeasure"));
        QVERIFY(dynamic_cast<MeasureLike *>(command.get()));
    }

    void cloneCarriesTheChosenSetAndValues()
    {
        std::unique_ptr<Command> original(SimpleCommandInterpreter::interpret("tstselectpoint(M,[1,2,3],7)"));
        std::unique_ptr<Command> copy(original->clone());
        QVERIFY(copy && copy.get() != original.get());
        QCOMPARE(copy->getSelectedParameterSetId(), 2);
        QCOMPARE(copy->buildScriptLine(), original->buildScriptLine());
        // Done to the original alone: if the copy shared its values, the list read from it below
        // would change too.
        original->getSelectedParameterSet()->recycle();
        QCOMPARE(copy->getSelectedParameterSet()->getParameter(1)->castBack(), QString("[1,2,3]"));
    }

    void settingsCommandAnnouncesOnlyWhenAsked()
    {
        int fired = 0;
        // Registered with this object as owner, which is the key for unregistering at the end.
        // That must happen before fired goes out of scope, since the function refers to it.
        EventManager::getInstance()->registerEventFunction(qel::events::global::SETTINGS_CHANGED,
                                                           [&fired](Event *) { ++fired; }, this);
        // Made with new and not deleted here: the processor takes over the command, so the pointer
        // is not used after the hand-over and is then set to a second one.
        auto *setting = new Setting();
        QVERIFY(setting->isAnnouncing());
        CommandProcessor::getInstance()->processCommand(setting, Command::Synchronous);
        QCOMPARE(fired, 1);
        setting = new Setting();
        setting->setAnnounce(false);
        CommandProcessor::getInstance()->processCommand(setting, Command::Synchronous);
        QCOMPARE(fired, 1);
        EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    }

    void parameterSetPanelLivesWithTheParameters()
    {
        class Panel : public AbstractParameterSetPanel
        {
        public:
            Panel(ParameterSet *set, QWidget *parent) : AbstractParameterSetPanel(parent), m_Set(set) {}
            void updateWidgets() override { ++updates; }
            // Stands for a user's input: it writes 42 into the first parameter, where the test
            // finds it after parametersConfirmed.
            bool confirm() override { return m_Set->getParameter(0)->castString("42"); }
            int updates = 0;
            ParameterSet *m_Set;
        };
        // The builder is static and serves all parameter sets, so it is reset at the end;
        // otherwise later sets would build this test's panel.
        ParameterSet::setPanelBuilder([](ParameterSet *set, QWidget *parent) { return new Panel(set, parent); });
        // A QPointer turns null when its widget is destroyed, which shows that the panel goes away
        // together with the set at the end of the block.
        QPointer<QWidget> panel;
        {
            ParameterSet set(0, "s");
            set.addParameter(new Parameter<int>("n"));
            panel = set.getParameterSetPanel();
            QVERIFY(panel);
            // The panel is built on the first request and kept, so a second request gives the same
            // widget.
            QCOMPARE(set.getParameterSetPanel(), panel.data());
            set.updateParameterWidgets();
            QCOMPARE(static_cast<Panel *>(panel.data())->updates, 1);
            QVERIFY(set.parametersConfirmed());
            QCOMPARE(set.getParameter(0)->castBack(), QString("42"));
            ParameterSet copy(set);
            // A copied set builds its own panel; a shared one would end up belonging to two sets.
            QVERIFY(copy.getParameterSetPanel() != set.getParameterSetPanel());
        }
        QVERIFY(panel.isNull());
        ParameterSet::setPanelBuilder(nullptr);
    }

    void guiDescriptorsFollowTheCommand()
    {
        std::unique_ptr<Command> command(CommandRegistry::getInstance()->create("tstmenu"));
        // A reference into the command, so it and the descriptor pointers taken from it are valid
        // only while the command lives.
        auto &descriptors = command->getCommandGUIDescriptors();
        QCOMPARE(int(descriptors.size()), 2);
        CommandGUIDescriptor *menu = descriptors.front();
        CommandGUIDescriptor *context = descriptors.back();
        QCOMPARE(menu->getCommand(), command.get());
        QVERIFY(menu->hasGUIFlag(CommandGUIDescriptor::MainMenu));
        QCOMPARE(context->getUseOnly(), 1);
        QVERIFY(!menu->existingQAction());   // no action until someone asks

        // Called before an action exists: the command has to remember the state, so that the
        // action starts out disabled when it is made below.
        command->disableCommand(true);
        QAction *action = menu->getQAction();
        QVERIFY(action);
        QCOMPARE(menu->getQAction(), action);
        QVERIFY(!action->isEnabled());
        QCOMPARE(action->text(), QString("Menu text"));

        command->disableCommand(false);
        // Changes both the command's text and the action that already exists, without a new action
        // being made.
        command->updateText("Shows a scene element");
        QVERIFY(action->isEnabled());
        QCOMPARE(action->text(), QString("Shows a scene element"));
        QCOMPARE(command->getText(), QString("Shows a scene element"));

        // Two key sequences of one stroke each become one sequence of two strokes: Ctrl+C followed
        // by Ctrl+H.
        menu->setShortcut(QKeySequence("Ctrl+C"), QKeySequence("Ctrl+H"));
        QCOMPARE(action->shortcut(), QKeySequence("Ctrl+C, Ctrl+H"));

        bool opened = false;
        context->setGUIOpenFunction([&opened] { opened = true; });
        QVERIFY(context->hasGUIOpenFunction());
        // The first pair of parentheses fetches the function, the second calls it.
        context->getGUIOpenFunction()();
        QVERIFY(opened);

        command->updateProcessed(250);
        // Progress is kept within -1 and 100: 250 becomes 100, and -5 becomes -1.
        QCOMPARE(command->getProcessed(), 100);
        command->updateProcessed(-5);
        QCOMPARE(command->getProcessed(), -1);
    }
};

// Sets up an application with GUI support, which the actions and the panel widget in these tests
// need.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
