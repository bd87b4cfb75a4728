/*
 * Runs script lines through ScriptRunner and the Overseer and checks their order, the waiting, the
 * counting of failures and the recording of macros. The test commands leave their text and thread
 * in a shared journal, which init empties before each test; the tests compare it once the run has
 * ended. initTestCase registers the commands first, since a line can only run when its command is
 * known. Overseer, CommandProcessor and MacroRecorder are shared instances, so a test that starts
 * a recording must also end it.
 */
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/commands/FrameworkCommands.h"
#include "kernel/main/commands/MacroRecorder.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptRunner.h"
#include "kernel/util/Exception.h"
#include "tests/RunInThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <mutex>

using namespace qel::main;

namespace {

std::mutex journalMutex;
QStringList journal;
// Runs parallel to journal: entry i is the thread that wrote text i. Both lists may only change
// together and under journalMutex.
QList<QThread *> journalThreads;

void note(const QString &text)
{
    std::lock_guard<std::mutex> lock(journalMutex);
    journal << text;
    journalThreads << QThread::currentThread();
}

/// "tstnote" (text, mode): writes its text to the journal; its execution mode comes from
/// the constructor so one class serves every mode.
template <int Mode>
class NoteCommand : public Command
{
public:
    // The mode number is part of the name, so a script line picks the mode by its digit:
    // tstnote2(x) runs the class made for Mode 2.
    NoteCommand() : Command(new CommandDescriptor("Notes a text", QString("tstnote%1").arg(Mode)))
    {
        m_CommandExecution = Mode;
        ParameterSet set(0, "Text");
        set.addParameter(new Parameter<QString>("text"));
        addParameterSet(set);
    }
    static Command *create() { return new NoteCommand<Mode>(); }
    void execute() override
    {
        const QString *text = getSelectedParameterSet()->getParameter(0)->template getNativeValue<QString>();
        // A command on another thread takes a moment, so a runner that did not wait would
        // let the next line overtake it.
        if (Mode != Command::InApplicationThread)
            QThread::msleep(20);
        note(text ? *text : QString());
    }
};

// Its exception must not end the script: the runner is expected to count it as one failed line and
// go on.
class FailingCommand : public Command
{
public:
    FailingCommand() : Command(new CommandDescriptor("Always fails", "tstfail")) {}
    static Command *create() { return new FailingCommand(); }
    void execute() override { QEL_THROW("failing on purpose"); }
};

using testsupport::runInThread;

} // namespace

class TestScriptRunner : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void scriptLines_data();
    void scriptLines();
    void unreadableScript();
    void linesRunInOrderEachWaited();
    void failingLinesAreCountedAndSkipped_data();
    void failingLinesAreCountedAndSkipped();
    void executeScriptCommandRunsFile();
    void macroRecordsUserLinesOnly();
    void stopMacroEnabledOnlyWhileRecording();
    void failedStopMacroKeepsFileAndSaysWhyOnce_data();
    void failedStopMacroKeepsFileAndSaysWhyOnce();

private:
    QTemporaryDir m_Dir;
};

void TestScriptRunner::initTestCase()
{
    QVERIFY(m_Dir.isValid());
    Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
    ModuleFactory::registerPrimaryCommand(&NoteCommand<Command::InApplicationThread>::create);
    ModuleFactory::registerPrimaryCommand(&NoteCommand<Command::InCommandThread>::create);
    ModuleFactory::registerPrimaryCommand(&NoteCommand<Command::Synchronous>::create);
    ModuleFactory::registerPrimaryCommand(&NoteCommand<Command::InOwnThread>::create);
    ModuleFactory::registerPrimaryCommand(&FailingCommand::create);
    registerFrameworkCommands();
    installMainWindowWidgets();
}

// Qt Test calls this before each test and each data row. macroRecordsUserLinesOnly also calls it
// by hand to empty the journal between recording and replay.
void TestScriptRunner::init()
{
    std::lock_guard<std::mutex> lock(journalMutex);
    journal.clear();
    journalThreads.clear();
}

void TestScriptRunner::scriptLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("plain") << "a(1)\nb(2)" << QStringList{"a(1)", "b(2)"};
    QTest::newRow("windows line ends") << "a(1)\r\nb(2)\r\n" << QStringList{"a(1)", "b(2)"};
    QTest::newRow("old mac line ends") << "a(1)\rb(2)" << QStringList{"a(1)", "b(2)"};
    // Of six lines only one is left: blank lines and those starting with # or // go, and a(1)
    // loses the blanks around it.
    QTest::newRow("comments and blanks")
        << "# heading\n\n   \n// note\n  a(1)  \n#b(2)" << QStringList{"a(1)"};
    QTest::newRow("no line end at all") << "loadproject(/a b/c.qelproject)"
                                        << QStringList{"loadproject(/a b/c.qelproject)"};
    QTest::newRow("empty") << "" << QStringList();
}

void TestScriptRunner::scriptLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(ScriptRunner::scriptLines(text), lines);
}

void TestScriptRunner::unreadableScript()
{
    QStringList lines{"untouched"};
    QString error;
    QVERIFY(!ScriptRunner::readScript(m_Dir.filePath("absent.qelscript"), &lines, &error));
    QVERIFY(!error.isEmpty());
    ScriptRunner runner;
    // A count of failed lines cannot be negative, so -1 marks a file that was not run at all.
    QCOMPARE(runner.runFile(m_Dir.filePath("absent.qelscript")), -1);
}

void TestScriptRunner::linesRunInOrderEachWaited()
{
    const QStringList lines{"tstnote1(first)", "tstnote3(second)", "tstnote0(third)", "tstnote2(fourth)",
                            "tstnote1(\"fifth, quoted\")"};
    int failures = -1;
    // The runner waits for each line, so it works in another thread and leaves the application
    // thread free to run tstnote0.
    runInThread([&] {
        ScriptRunner runner;
        failures = runner.runLines(lines);
    });
    QCOMPARE(failures, 0);
    QCOMPARE(journal, (QStringList{"first", "second", "third", "fourth", "fifth, quoted"}));
    // Index 2 belongs to "third": tstnote0 has to run in the application thread although the
    // runner was started from another one.
    QCOMPARE(journalThreads.at(2), qApp->thread());
}

void TestScriptRunner::failingLinesAreCountedAndSkipped_data()
{
    QTest::addColumn<QString>("badLine");
    QTest::newRow("unknown command") << "nosuchcommand(1)";
    QTest::newRow("malformed line") << "tstnote1(unclosed";
    QTest::newRow("arguments that fit no set") << "tstnote1(a,b,c)";
    QTest::newRow("command that throws") << "tstfail";
}

void TestScriptRunner::failingLinesAreCountedAndSkipped()
{
    QFETCH(QString, badLine);
    int failures = -1;
    runInThread([&] {
        ScriptRunner runner;
        // The bad line stands between two good ones: "before" and "after" in the journal show that
        // the run goes on, and the count shows that the line is tallied once.
        failures = runner.runLines(QStringList{"tstnote1(before)", badLine, "tstnote1(after)"});
    });
    QCOMPARE(failures, 1);
    QCOMPARE(journal, (QStringList{"before", "after"}));
}

void TestScriptRunner::executeScriptCommandRunsFile()
{
    const QString path = m_Dir.filePath("inner.qelscript");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("tstnote1(inner one)\n# skipped\ntstnote2(inner two)\n");
    file.close();
    bool ran = false;
    // The call must return only after the lines of the inner file are done, as the journal is
    // compared right away. The path goes in without quotes and must therefore hold no comma, quote
    // or parenthesis.
    runInThread([&] { ran = Overseer::getInstance()->runScriptLineAndWait(QString("executescript(%1)").arg(path)); });
    QVERIFY(ran);
    QCOMPARE(journal, (QStringList{"inner one", "inner two"}));
}

void TestScriptRunner::macroRecordsUserLinesOnly()
{
    Overseer *overseer = Overseer::getInstance();
    CommandProcessor *processor = CommandProcessor::getInstance();
    const QString macro = m_Dir.filePath("macro.qelscript");
    QVERIFY(overseer->executeNativeCommand("startmacro"));
    QVERIFY(processor->waitForIdle(-1));
    QVERIFY(MacroRecorder::getInstance()->isRecording());
    QVERIFY(overseer->executeNativeCommand("tstnote2(recorded)"));
    // The last argument keeps this line out of the recording, though the call itself still
    // succeeds.
    QVERIFY(overseer->executeCommand("tstnote2(not recorded)", Command::Synchronous, false));
    QVERIFY(overseer->executeNativeCommand("tstnote2(\"also, recorded\")"));
    QVERIFY(overseer->executeNativeCommand(QString("stopmacro(%1)").arg(macro)));
    QVERIFY(processor->waitForIdle(-1));
    QVERIFY(!MacroRecorder::getInstance()->isRecording());

    QStringList lines;
    QVERIFY(ScriptRunner::readScript(macro, &lines));
    // startmacro and stopmacro are not part of the macro themselves, and the quotes are kept so
    // that the replay reads one argument.
    QCOMPARE(lines, (QStringList{"tstnote2(recorded)", "tstnote2(\"also, recorded\")"}));

    // The saved macro runs again.
    init();
    runInThread([&] {
        ScriptRunner runner;
        QCOMPARE(runner.runFile(macro), 0);
    });
    QCOMPARE(journal, (QStringList{"recorded", "also, recorded"}));
}

void TestScriptRunner::stopMacroEnabledOnlyWhileRecording()
{
    Command *stop = CommandRegistry::getInstance()->getCommand("stopmacro");
    QVERIFY(stop);
    QVERIFY(!MacroRecorder::getInstance()->isRecording());
    QVERIFY(stop->isDisabled());
    QVERIFY(Overseer::getInstance()->executeNativeCommand("startmacro"));
    QVERIFY(CommandProcessor::getInstance()->waitForIdle(-1));
    QTRY_VERIFY(!stop->isDisabled());
    QStringList lines;
    // Stopping the recorder directly, past the stopmacro command, shows that the disabled state
    // follows the recorder; it also leaves no recording for the next test.
    QVERIFY(MacroRecorder::getInstance()->stop(&lines));
    QTRY_VERIFY(stop->isDisabled());
}

void TestScriptRunner::failedStopMacroKeepsFileAndSaysWhyOnce_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("target"); // relative to an existing script file
    QTest::addColumn<QString>("reason");
    // The empty target makes the path the existing script itself, which must not be overwritten
    // when there is nothing to save.
    QTest::newRow("nothing recorded") << false << "" << "No macro is being recorded";
    // The path becomes kept.qelscript/macro.qelscript, which treats a file as a folder, so opening
    // it fails with the system's text for that error.
    QTest::newRow("a file as folder") << true << "/macro.qelscript" << "Not a directory";
}

void TestScriptRunner::failedStopMacroKeepsFileAndSaysWhyOnce()
{
    QFETCH(bool, recording);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    const QString existing = m_Dir.filePath("kept.qelscript");
    const QByteArray content = "tstnote1(first line of a script that was here)\ntstnote1(more)\n";
    {
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    const QString path = existing + target;
    if (recording) {
        QVERIFY(Overseer::getInstance()->executeNativeCommand("startmacro"));
        QVERIFY(CommandProcessor::getInstance()->waitForIdle(-1));
        QVERIFY(MacroRecorder::getInstance()->isRecording());
    }
    // As the menu runs it: nobody waits, so the console tells the outcome.
    OutputConsole *console = Overseer::getInstance()->getOutputConsole();
    // Lines from earlier tests may still be in the console; only those past this count belong to
    // this run.
    const int before = console->getLines().size();
    // True means here that the line was accepted: the command itself is meant to fail.
    QVERIFY(Overseer::getInstance()->executeNativeCommand(QString("stopmacro(%1)").arg(path)));
    QVERIFY(CommandProcessor::getInstance()->waitForIdle(-1));
    // The recording ends even though saving it failed.
    QVERIFY(!MacroRecorder::getInstance()->isRecording());

    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);

    // One line tells the failure, with its reason.
    auto told = [&] {
        QStringList found;
        for (const QString &line : console->getLines().mid(before))
            if (line.contains(QLatin1String("macro"), Qt::CaseInsensitive))
                found << line;
        return found;
    };
    QTRY_VERIFY(!told().isEmpty());
    // Gives a second message still waiting in the event queue the chance to arrive before the
    // lines are counted.
    QCoreApplication::processEvents();
    QCOMPARE(told().size(), 1);
    QVERIFY2(told().first().contains("failed") && told().first().contains(reason), qPrintable(told().first()));
}

QTEST_MAIN(TestScriptRunner)
#include "tst_scriptrunner.moc"
