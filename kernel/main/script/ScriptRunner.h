#pragma once

#include "kernel/KernelExport.h"

#include <QObject>
#include <QStringList>
#include <atomic>

namespace qel {
namespace main {

/// Runs the lines of a script file one after another; each line is handed to the command
/// processor and waited for before the next one starts. Empty lines and lines starting
/// with "#" or "//" are skipped. A line that fails is reported on the output console and
/// in the log, and the script goes on with the next line.
class KERNEL_EXPORT ScriptRunner : public QObject
{
    Q_OBJECT
public:
    explicit ScriptRunner(QObject *parent = nullptr);
    /// Stops a script started with startFile and waits until its running line ended
    /// (serving the application thread meanwhile: the line may need it).
    ~ScriptRunner() override;

    /// The runnable lines of a script text.
    static QStringList scriptLines(const QString &text);
    /// Reads a script file; false (with a reason) when it cannot be read.
    static bool readScript(const QString &path, QStringList *lines, QString *error = nullptr);

    /// Runs the lines on the calling thread (never the application thread: commands hand
    /// work to it and wait). Answers how many lines failed.
    int runLines(const QStringList &lines);
    /// Runs a script file on the calling thread; -1 when it cannot be read.
    int runFile(const QString &path);

    /// Runs a script file in a thread of its own and emits finished when done. False when
    /// a script started earlier is still running.
    bool startFile(const QString &path);
    bool isRunning() const;

    /// Stops after the line that is running.
    void stop() { m_Stop = true; }
    /// Stops and waits for the script thread (see the destructor).
    void stopAndWait();

signals:
    void finished(int failures);

private:
    std::atomic<bool> m_Stop{false};
    /// Set by the script thread as its last step, read once its wait has ended: the wait
    /// orders the thread's work before the runner goes, but inside Qt, where
    /// ThreadSanitizer does not see it; the flag makes that order visible to it.
    std::atomic<bool> m_Ended{true};
    class QThread *mp_Thread = nullptr;
};

} // namespace main
} // namespace qel
