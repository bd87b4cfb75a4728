#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/app/ConsoleLogSink.h"

#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/commands/RunFollowUps.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace qel {
namespace main {

namespace {

thread_local QString t_PoolName;
std::atomic<CommandProcessor::ThreadStartHook> s_ThreadStartHook{nullptr};

const char *const CommandThreadsName = "commands";
const char *const OwnThreadsName = "own";

// Growing pools: their bound is far above any number of commands that wait for each
// other, so a waiting command never keeps another from a thread.
const int GrowingPoolLimit = 4096;

class CommandRunnable : public QRunnable
{
public:
    CommandRunnable(std::function<void()> work, QString poolName)
        : m_Work(std::move(work)), m_PoolName(std::move(poolName))
    {
        setAutoDelete(true);
    }
    void run() override
    {
        if (CommandProcessor::ThreadStartHook hook = s_ThreadStartHook.load())
            hook();
        const QString previous = t_PoolName;
        t_PoolName = m_PoolName;
        m_Work();
        t_PoolName = previous;
    }

private:
    std::function<void()> m_Work;
    QString m_PoolName;
};

// The addresses a command's listeners are registered under: the command as a Command and
// as the whole object (the same unless its class has several bases).
std::vector<const void *> listenerOwners(const Command *command)
{
    return {static_cast<const void *>(command), dynamic_cast<const void *>(command)};
}

// How soon the application thread looks again whether a finished command may go.
const int RetryDeletionMs = 5;

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && application->thread() == QThread::currentThread();
}

/// Deletes the command once no other thread runs one of its listeners any more (a focus or
/// lock change told on another thread reaches a run's clone too). Off the application thread
/// it waits for those calls; the application thread never waits for background work, so
/// there it tries again later.
void deleteWhenUncalled(Command *command, const QString &name)
{
    EventManager *events = EventManager::getInstance();
    const std::vector<const void *> owners = listenerOwners(command);
    const bool called = std::any_of(owners.begin(), owners.end(),
                                    [events](const void *owner) { return events->isCalledElsewhere(owner); });
    if (called && onApplicationThread()) {
        QTimer::singleShot(RetryDeletionMs, CommandProcessor::getInstance(),
                           [command, name] { deleteWhenUncalled(command, name); });
        return;
    }
    for (const void *owner : owners)
        events->awaitCallsElsewhere(owner);
    try {
        delete command;
    } catch (...) {
        QEL_LOG(1000, "Command", "Deleting the command '%s' failed", qPrintable(name));
    }
}

} // namespace

CommandProcessor *CommandProcessor::getInstance()
{
    // Never destroyed: command threads may still finish while static objects go.
    static CommandProcessor *instance = new CommandProcessor();
    return instance;
}

CommandProcessor::CommandProcessor()
    : mp_CommandThreads(new QThreadPool()), mp_OwnThreads(new QThreadPool())
{
    qRegisterMetaType<qel::main::Command *>("qel::main::Command*");
    mp_CommandThreads->setMaxThreadCount(GrowingPoolLimit);
    mp_OwnThreads->setMaxThreadCount(GrowingPoolLimit);
    // The first call may come from a command thread that ends later; the processor
    // belongs to the application thread like the widgets that listen to it.
    if (QCoreApplication *application = QCoreApplication::instance())
        moveToThread(application->thread());
    // Every report, from whichever thread, is kept; the first one kept since the last
    // delivery asks for the next one.
    auto deliverOnce = [this](bool first) {
        if (first)
            QMetaObject::invokeMethod(this, [this] { deliverNotices(); }, Qt::QueuedConnection);
    };
    connect(this, &CommandProcessor::commandTextChanged, this,
            [this, deliverOnce](Command *command, const QString &text) {
                deliverOnce(m_Notices.keepText(command, text));
            },
            Qt::DirectConnection);
    connect(this, &CommandProcessor::commandProgressChanged, this,
            [this, deliverOnce](Command *command, int percent) {
                deliverOnce(m_Notices.keepPercent(command, percent));
            },
            Qt::DirectConnection);
    connect(this, &CommandProcessor::commandFinished, this,
            [this](Command *command, const QString &, unsigned int) { endReports(command); },
            Qt::DirectConnection);
    connect(this, &CommandProcessor::runningCommandsChanged, this,
            [this] {
                if (!m_RunsChangeWaiting.exchange(true))
                    QMetaObject::invokeMethod(this, [this] {
                        m_RunsChangeWaiting.store(false);
                        emit runningCommandsShown();
                    }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
}

void CommandProcessor::deliverNotices()
{
    for (const LatestCommandNotices::Notice &notice : m_Notices.take()) {
        if (notice.hasPercent)
            emit commandProgressShown(notice.command, notice.percent);
        if (notice.hasText)
            emit commandTextShown(notice.command, notice.text);
        if (notice.ended)
            emit commandEndShown(notice.command);
    }
}

CommandProcessor::~CommandProcessor() = default;

bool CommandProcessor::processCommand(Command *command, int mode, bool record)
{
    if (!command) {
        QEL_LOG(2000, "Command", "processCommand was given no command");
        return false;
    }
    if (CommandRegistry::getInstance()->isPrimary(command)) {
        // Deleting the instance behind the menus after the run would leave them dangling.
        Command *copy = command->clone();
        if (!copy) {
            QEL_LOG(1000, "Command", "The command '%s' cannot be cloned to run", qPrintable(command->getScriptName()));
            return false;
        }
        command = copy;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Pending;
    }
    if (mode < Command::InApplicationThread || mode > Command::InThreadPool) {
        QEL_LOG(1000, "Command", "Unknown execution mode %d for the command '%s'", mode,
                qPrintable(command->getScriptName()));
        finishRun(command, Future::Failed);
        return false;
    }

    if (record) {
        RecordFunction recorder;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            recorder = m_Record;
        }
        if (recorder)
            recorder(command->buildScriptLine());
    }

    command->getFuture()->setState(Future::Queued);

    switch (mode) {
    case Command::InApplicationThread: {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application || application->thread() == QThread::currentThread()) {
            run(command);
        } else {
            QMetaObject::invokeMethod(
                application, [this, command] { run(command); }, Qt::QueuedConnection);
        }
        break;
    }
    case Command::InCommandThread:
        startInPool(mp_CommandThreads.get(), QLatin1String(CommandThreadsName), command);
        break;
    case Command::Synchronous:
        run(command);
        break;
    case Command::InOwnThread:
        startInPool(mp_OwnThreads.get(), QLatin1String(OwnThreadsName), command);
        break;
    case Command::InThreadPool: {
        std::unique_lock<std::mutex> lock(m_Mutex);
        const auto binding = m_PoolOfCommand.find(command->getScriptName());
        const auto pool = binding == m_PoolOfCommand.end() ? m_Pools.end() : m_Pools.find(binding->second);
        if (pool != m_Pools.end()) {
            // Started under the lock, so removeThreadPool cannot delete the pool meanwhile.
            startInPool(pool->second.get(), pool->first, command);
            break;
        }
        lock.unlock();
        QEL_LOG(2000, "Command", "No thread pool is bound to '%s'; it runs in a command thread",
                qPrintable(command->getScriptName()));
        startInPool(mp_CommandThreads.get(), QLatin1String(CommandThreadsName), command);
        break;
    }
    }
    return true;
}

bool CommandProcessor::executeScriptLine(const QString &line, int mode, bool record, QString *error)
{
    QString reason;
    Command *command = SimpleCommandInterpreter::interpret(line, &reason);
    if (!command) {
        QEL_LOG(1000, "Command", "%s", qPrintable(reason));
        if (error)
            *error = reason;
        return false;
    }
    return processCommand(command, mode < 0 ? command->getExecutionMode() : mode, record);
}

void CommandProcessor::setThreadStartHook(ThreadStartHook hook)
{
    s_ThreadStartHook.store(hook);
}

void CommandProcessor::startInPool(QThreadPool *pool, const QString &poolName, Command *command)
{
    pool->start(new CommandRunnable([this, command] { run(command); }, poolName));
}

namespace {

// The exception's text, with the first logged problem in brackets when it adds something.
QString failureReason(const QString &failure, const QString &firstProblem)
{
    if (failure.isEmpty())
        return firstProblem;
    if (firstProblem.isEmpty() || failure.contains(firstProblem))
        return failure;
    return QStringLiteral("%1 (%2)").arg(failure, firstProblem);
}

// The one console line of a failed command that nobody waits for (a menu entry, a typed
// line); a caller that waits tells its user itself.
void tellFailure(const QString &name, const QString &reason)
{
    ConsoleLogSink::showError(reason.isEmpty() ? QObject::tr("The command '%1' failed").arg(name)
                                               : QObject::tr("The command '%1' failed: %2").arg(name, reason));
}

} // namespace

void CommandProcessor::run(Command *command)
{
    const QString name = command->getScriptName();
    {
        std::lock_guard<std::mutex> lock(m_RunningMutex);
        const quint64 serial = m_NextSerial++;
        m_Running[serial] = command;
        m_RunSerials[command] = serial;
    }
    emit commandStarted(command, name);
    emit runningCommandsChanged();
    command->getFuture()->setState(Future::Running);
    uint32_t state = Future::Finished;
    // The first problem the command logs on its thread is usually the most specific reason
    // ("vertex index 7 is out of range"); the exception says what failed as a whole.
    log::FirstProblemCapture problems;
    // What the command logs reaches the console when it ends: a failed command is told in
    // one line (below, or by the caller that waits for it), its details stay in the log.
    ConsoleHold hold;
    QString failure;
    QString firstProblem; // taken before the processor logs the failure itself
    // Runs the command starts on its own behalf (an automated report) end before it does.
    RunFollowUps followUps;
    try {
        command->execute();
        if (command->isAborted())
            state = Future::Aborted;
    } catch (const qel::Exception &e) {
        firstProblem = problems.first();
        failure = e.getMessage();
        QEL_LOG(1000, "Command", "The command '%s' failed: %s (%s:%d)", qPrintable(name),
                qPrintable(e.getMessage()), qPrintable(e.getFile()), e.getLine());
        state = Future::Failed;
    } catch (const std::exception &e) {
        firstProblem = problems.first();
        failure = QString::fromLocal8Bit(e.what());
        QEL_LOG(1000, "Command", "The command '%s' failed: %s", qPrintable(name), e.what());
        state = Future::Failed;
    } catch (...) {
        firstProblem = problems.first();
        QEL_LOG(1000, "Command", "The command '%s' failed with an unknown exception", qPrintable(name));
        state = Future::Failed;
    }
    // Waited for here, after execute has released whatever the command held: the joined
    // runs may need it.
    followUps.awaitJoined();
    if (state == Future::Failed) {
        hold.drop();
        const QString reason = failureReason(failure, firstProblem);
        command->getFuture()->setFailureReason(reason);
        if (!command->getFuture()->isWaitArmed())
            tellFailure(name, reason);
    }
    hold.release();
    finishRun(command, state);
}

void CommandProcessor::finishRun(Command *command, uint32_t state)
{
    util::VyrPointer<Future> future = command->getFuture();
    const QString name = command->getScriptName();
    const bool handBack = future->isWaitArmed();
    bool wasRunning = false;
    {
        // Out of the list before anybody may delete it: abortRun never reaches a gone command.
        std::lock_guard<std::mutex> lock(m_RunningMutex);
        const auto serial = m_RunSerials.find(command);
        if (serial != m_RunSerials.end()) {
            m_Running.erase(serial->second);
            m_RunSerials.erase(serial);
            wasRunning = true;
        }
    }
    emit commandFinished(command, name, state);
    if (wasRunning)
        emit runningCommandsChanged();
    // The run's listeners (menu states that follow the scene's focus and locks) end with the
    // run: no event reaches the command once it is handed back or deleted.
    EventManager *events = EventManager::getInstance();
    for (const void *owner : listenerOwners(command))
        events->unregisterAllEventFunctionsOf(owner, qel::main::EventManager::CallsElsewhere::Leave);
    if (handBack) {
        // The waiting caller owns the command from the moment the end state is visible. Not
        // waited for here: that caller may be the thread a listener's call waits for.
        future->setState(state);
    } else {
        future->setState(state);
        deleteWhenUncalled(command, name);
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        --m_Pending;
    }
    m_Idle.notify_all();
}

bool CommandProcessor::installThreadPool(const QString &name, int threads)
{
    if (name.isEmpty() || threads < 1) {
        QEL_LOG(2000, "Command", "A thread pool needs a name and at least one thread");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::unique_ptr<QThreadPool> &pool = m_Pools[name];
    if (!pool)
        pool.reset(new QThreadPool());
    pool->setMaxThreadCount(threads);
    return true;
}

bool CommandProcessor::threadPoolExists(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pools.count(name) != 0;
}

bool CommandProcessor::removeThreadPool(const QString &name)
{
    std::unique_ptr<QThreadPool> pool;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Pools.find(name);
        if (it == m_Pools.end())
            return false;
        pool = std::move(it->second);
        m_Pools.erase(it);
    }
    pool->waitForDone(-1);
    return true;
}

QThreadPool *CommandProcessor::getInstalledThreadPool(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Pools.find(name);
    return it == m_Pools.end() ? nullptr : it->second.get();
}

void CommandProcessor::registerCommandForPool(const QString &scriptName, const QString &poolName)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PoolOfCommand[scriptName.trimmed().toLower()] = poolName;
}

void CommandProcessor::unregisterCommandForPool(const QString &scriptName)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PoolOfCommand.erase(scriptName.trimmed().toLower());
}

QString CommandProcessor::getPoolForCommand(const QString &scriptName) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_PoolOfCommand.find(scriptName.trimmed().toLower());
    return it == m_PoolOfCommand.end() ? QString() : it->second;
}

QString CommandProcessor::currentPoolName()
{
    return t_PoolName;
}

std::vector<CommandProcessor::RunningCommand> CommandProcessor::runningCommands() const
{
    std::lock_guard<std::mutex> lock(m_RunningMutex);
    std::vector<RunningCommand> runs;
    runs.reserve(m_Running.size());
    for (const auto &run : m_Running)
        runs.push_back(RunningCommand{run.first, run.second->getScriptName(), run.second->getText(),
                                      run.second->isAbortable()});
    return runs;
}

bool CommandProcessor::abortRun(quint64 serial)
{
    std::lock_guard<std::mutex> lock(m_RunningMutex);
    const auto run = m_Running.find(serial);
    if (run == m_Running.end() || !run->second->isAbortable())
        return false;
    run->second->abort();
    return true;
}

int CommandProcessor::pendingCommands() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pending;
}

bool CommandProcessor::waitForIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (timeoutMs < 0) {
        m_Idle.wait(lock, [this] { return m_Pending == 0; });
        return true;
    }
    return m_Idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_Pending == 0; });
}

void CommandProcessor::setRecordFunction(RecordFunction function)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Record = std::move(function);
}

void CommandProcessor::notifyText(Command *command, const QString &text)
{
    emit commandTextChanged(command, text);
}

void CommandProcessor::notifyProgress(Command *command, int percent)
{
    emit commandProgressChanged(command, percent);
}

void CommandProcessor::endReports(Command *command)
{
    // Asks the application thread once, as every kept report does.
    if (m_Notices.keepEnd(command))
        QMetaObject::invokeMethod(this, [this] { deliverNotices(); }, Qt::QueuedConnection);
}

} // namespace main
} // namespace qel
