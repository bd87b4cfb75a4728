#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/LatestCommandNotices.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qel {
namespace main {

/// Runs commands in the thread their execution mode names (see Command) and owns them
/// while they run. A command handed over is deleted after its run, unless its future was
/// armed with Future::setWait(true): then the caller that waits deletes it. A registry's
/// primary instance (the one behind the menus) is never taken over: a clone of it runs.
///
/// Command threads (mode 1) and own threads (mode 3) come from pools that grow as needed,
/// so a command waiting for another one never keeps it from starting. Named pools
/// (mode 4) have the fixed size they were installed with and run their commands in the
/// order handed over.
///
/// Signals reach their receivers queued when those live on another thread; the command
/// pointer they carry may be gone by then and serves only as an identity. Views on the
/// application thread follow the ...Shown signals instead: those carry the latest of the
/// reports and runs, so a command reporting step after step, or starting a command for
/// each step, never fills that thread's event queue.
class KERNEL_EXPORT CommandProcessor : public QObject
{
    Q_OBJECT
public:
    /// Called with the script line of every run handed over with the record flag.
    using RecordFunction = std::function<void(const QString &line)>;

    static CommandProcessor *getInstance();

    /// Takes the command over and runs it in the given mode. record: the run is a user
    /// action whose script line goes to the recorder. False (the command deleted, its
    /// future Failed) for a null command or an unknown mode.
    bool processCommand(Command *command, int mode, bool record = false);

    /// Parses a script line, makes the command and runs it (mode < 0: the command's own
    /// mode). False, with a clear error in the log, for a malformed line, an unknown
    /// command or arguments no parameter set accepts.
    bool executeScriptLine(const QString &line, int mode = -1, bool record = false, QString *error = nullptr);

    /// Installs a named pool; an existing one gets the new thread count. False for an
    /// empty name or a count below 1.
    bool installThreadPool(const QString &name, int threads);
    bool threadPoolExists(const QString &name) const;
    /// Waits for the pool's commands, then removes it. False when there is none.
    bool removeThreadPool(const QString &name);
    /// The pool (owned by the processor), or null.
    QThreadPool *getInstalledThreadPool(const QString &name) const;
    /// Runs commands of that script name in the named pool when handed over in mode 4.
    void registerCommandForPool(const QString &scriptName, const QString &poolName);
    void unregisterCommandForPool(const QString &scriptName);
    QString getPoolForCommand(const QString &scriptName) const;

    /// The name of the pool running the current thread: a named pool's name,
    /// "commands" for command threads, "own" for own threads; empty elsewhere.
    static QString currentPoolName();

    /// A command run as the main window lists it: the run's serial (never reused), its
    /// script name, its status text and whether the user may stop it.
    struct RunningCommand
    {
        quint64 serial = 0;
        QString scriptName;
        QString text;
        bool abortable = false;
    };
    /// The runs that have started and not ended yet, oldest first. Any thread.
    std::vector<RunningCommand> runningCommands() const;
    /// Asks the run with that serial to stop (Command::abort) when it is still running and
    /// may be stopped; false otherwise. Any thread; the command cannot end meanwhile.
    bool abortRun(quint64 serial);

    /// Number of handed-over commands that have not ended yet.
    int pendingCommands() const;
    /// Blocks until no handed-over command is left (timeoutMs < 0: no limit). Commands
    /// posted to the application thread need that thread's event loop to end.
    bool waitForIdle(int timeoutMs = -1);

    void setRecordFunction(RecordFunction function);

    /// A function every command thread (of every pool) calls before each command it runs,
    /// for per-thread set-up such as a crash handler's signal stack; it must be cheap when
    /// the thread is set up already. Null removes it. The function's owner removes it
    /// before its code goes away.
    using ThreadStartHook = void (*)();
    static void setThreadStartHook(ThreadStartHook hook);

    CommandProcessor(const CommandProcessor &) = delete;
    CommandProcessor &operator=(const CommandProcessor &) = delete;

    /// Takes the command's text and progress off the views that show them. For work a
    /// command reports outside a run of its own (a save a question started), whose end no
    /// run announces; a run's end does this itself. Any thread.
    void endReports(Command *command);

signals:
    void commandStarted(qel::main::Command *command, const QString &scriptName);
    void commandFinished(qel::main::Command *command, const QString &scriptName, unsigned int state);
    void commandTextChanged(qel::main::Command *command, const QString &text);
    void commandProgressChanged(qel::main::Command *command, int percent);
    /// A run started or ended: runningCommands changed.
    void runningCommandsChanged();
    /// On the application thread, the latest text (percentage) a command reported since
    /// the last delivery, and the end of a command that reported (what it reported and
    /// nobody took yet is dropped then). Per command the percentage comes first, the end
    /// last. One delivery at a time waits in the event queue.
    void commandTextShown(qel::main::Command *command, const QString &text);
    void commandProgressShown(qel::main::Command *command, int percent);
    void commandEndShown(qel::main::Command *command);
    /// On the application thread: runs started or ended since the last one.
    void runningCommandsShown();

private:
    friend class Command;
    CommandProcessor();
    ~CommandProcessor() override;

    void run(Command *command);
    void startInPool(QThreadPool *pool, const QString &poolName, Command *command);
    void finishRun(Command *command, uint32_t state);
    void notifyText(Command *command, const QString &text);
    void notifyProgress(Command *command, int percent);
    /// Application thread: hands the kept reports and ends to commandProgressShown,
    /// commandTextShown and commandEndShown.
    void deliverNotices();

    LatestCommandNotices m_Notices;
    /// A runningCommandsShown waits in the application thread's event queue.
    std::atomic<bool> m_RunsChangeWaiting{false};
    mutable std::mutex m_Mutex;
    std::condition_variable m_Idle;
    int m_Pending = 0;
    std::unique_ptr<QThreadPool> mp_CommandThreads;
    std::unique_ptr<QThreadPool> mp_OwnThreads;
    std::map<QString, std::unique_ptr<QThreadPool>> m_Pools;
    std::map<QString, QString> m_PoolOfCommand;
    RecordFunction m_Record;
    /// The runs between their start and their end, by serial and by command; a command is
    /// taken out before it is deleted or handed back, under this mutex, which abortRun
    /// holds while it calls abort.
    mutable std::mutex m_RunningMutex;
    std::map<quint64, Command *> m_Running;
    std::map<const Command *, quint64> m_RunSerials;
    quint64 m_NextSerial = 1;
};

} // namespace main
} // namespace qel
