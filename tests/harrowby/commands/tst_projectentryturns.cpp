// The menu entries that give up or end the project (New project, Exit) and the lines of a
// running script take turns: an entry triggered while a line runs waits for its end.

#include "harrowby/ProjectEvents.h"
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/commands/FrameworkCommands.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/script/LineTurns.h"
#include "kernel/main/script/ScriptRunner.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

/// "holdline": a script line that runs until the test lets it end.
struct Hold
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool released = false;
    std::atomic<bool> running{false};

    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    bool hasStarted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return started;
    }
};

Hold g_Hold;

class HoldLine : public qel::main::Command
{
public:
    HoldLine() : Command(new qel::main::CommandDescriptor(QStringLiteral("Holds a script line"), "holdline"))
    {
        m_CommandExecution = InCommandThread;
    }
    void execute() override
    {
        std::unique_lock<std::mutex> lock(g_Hold.mutex);
        g_Hold.running = true;
        g_Hold.started = true;
        g_Hold.changed.notify_all();
        // Bounded: a test that fails before it lets go must not hang here.
        g_Hold.changed.wait_for(lock, std::chrono::seconds(60), [] { return g_Hold.released; });
        g_Hold.running = false;
    }
};

const bool g_Registered =
    qel::main::ModuleFactory::registerPrimaryCommand([]() -> qel::main::Command * { return new HoldLine; });

} // namespace

class TestProjectEntryTurns : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    void initTestCase()
    {
        QVERIFY(g_Registered);
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
        // Nobody at the screen: New project's question takes its documented answer.
        qel::main::Overseer::setUnattended(true);
        qel::main::registerFrameworkCommands();
    }

    void anEntryWaitsForTheRunningScriptLine_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("New project") << "clearscene";
        QTest::newRow("Exit") << "exit";
    }

    // While a script's line runs (one that loads a model and waits for its window, say), the
    // menu's entry waits; it clears the scene or closes the main window only after the line
    // has ended, and the script's next line comes after it.
    void anEntryWaitsForTheRunningScriptLine()
    {
        QFETCH(QString, command);
        {
            std::lock_guard<std::mutex> lock(g_Hold.mutex);
            g_Hold.started = false;
            g_Hold.released = false;
        }
        std::atomic<int> done{0};
        std::atomic<bool> underLine{false};
        const auto seen = [&] {
            underLine = underLine || g_Hold.running;
            ++done;
        };
        int owner = 0;
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::project::projectevents::PROJECT_NEW, [&seen](qel::main::Event *) { seen(); }, &owner);
        const QMetaObject::Connection closed =
            connect(qel::main::Overseer::getInstance(), &qel::main::Overseer::mainWindowClosed, this,
                    [&seen](QCloseEvent *) { seen(); }, Qt::DirectConnection);

        std::thread script([] { qel::main::ScriptRunner().runLines({QStringLiteral("holdline")}); });
        // Whatever fails below, the line is let go and the script ends before this returns.
        const auto end = qScopeGuard([&] {
            g_Hold.release();
            script.join();
            qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&owner);
            disconnect(closed);
        });
        QTRY_VERIFY_WITH_TIMEOUT(g_Hold.hasStarted(), 30000);

        qel::main::Command *entryCommand = qel::main::CommandRegistry::getInstance()->getCommand(command);
        QVERIFY(entryCommand);
        qel::main::triggerCommand(entryCommand, entryCommand->getCommandGUIDescriptors().front());
        // The entry either ran under the line or waits for its turn.
        QTRY_VERIFY_WITH_TIMEOUT(done > 0 || qel::main::ProjectEntryTurn::waiting() == 1, 30000);
        QVERIFY2(!underLine, "the entry ran while the script line was running");

        g_Hold.release();
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 1, 30000);
        QVERIFY(!underLine);
    }
};

QTEST_MAIN(TestProjectEntryTurns)
#include "tst_projectentryturns.moc"
