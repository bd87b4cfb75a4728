/*
 * Reads a script file, reduces it to its runnable lines and passes them one by one to the
 * Overseer, counting those that fail. startFile() does this on a thread of its own, while
 * runFile() and runLines() work on the caller's. The stop flag ties the two sides together: it is
 * read between lines, so a running line is never cut short, and only startFile() clears it.
 */
#include "kernel/main/script/ScriptRunner.h"
#include "kernel/main/app/ConsoleLogSink.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/script/LineTurns.h"
#include "kernel/util/Logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

namespace qel {
namespace main {

namespace {
const char *const Category = "Script";
}

ScriptRunner::ScriptRunner(QObject *parent) : QObject(parent) {}

ScriptRunner::~ScriptRunner()
{
    stopAndWait();
}

void ScriptRunner::stopAndWait()
{
    if (!mp_Thread)
        return;
    m_Stop = true;
    // Short waits alternate with event handling because the running line may need this thread; one
    // long wait could leave both waiting for each other.
    while (!mp_Thread->wait(20))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    m_Ended.load(std::memory_order_acquire);
    delete mp_Thread;
    mp_Thread = nullptr;
}

bool ScriptRunner::isRunning() const
{
    return mp_Thread && mp_Thread->isRunning();
}

QStringList ScriptRunner::scriptLines(const QString &text)
{
    QStringList lines;
    // Lines are cut before quotes are looked at, so a quoted text cannot span two of them; a break
    // inside a value has to be written as an escape.
    const QStringList raw = text.split(QRegExp(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : raw) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1String("//")))
            continue;
        lines.append(trimmed);
    }
    return lines;
}

bool ScriptRunner::readScript(const QString &path, QStringList *lines, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Scripts are written in the local 8-bit encoding (the launcher's start-up script too).
    *lines = scriptLines(QString::fromLocal8Bit(file.readAll()));
    return true;
}

int ScriptRunner::runLines(const QStringList &lines)
{
    int failures = 0;
    Overseer *overseer = Overseer::getInstance();
    for (const QString &line : lines) {
        if (m_Stop)
            break;
        // A menu entry that replaces or ends the project runs between two lines, never
        // under one.
        const ScriptLineTurn turn;
        // A stop may have come in while the turn was being taken.
        if (m_Stop)
            break;
        QString error;
        QEL_LOG(log::Information, Category, "Running %s", qPrintable(line));
        if (!overseer->runScriptLineAndWait(line, &error)) {
            ++failures;
            // The console line below is the user's one line about it; the record is for the log.
            ConsoleHold logOnly;
            QEL_LOG(log::Warning, Category, "Script line failed: %s (%s)", qPrintable(line), qPrintable(error));
            logOnly.drop();
            if (OutputConsole *console = overseer->getOutputConsole())
                console->appendPlainText(tr("Script line failed: %1 (%2)").arg(line, error));
        }
    }
    return failures;
}

int ScriptRunner::runFile(const QString &path)
{
    QStringList lines;
    QString error;
    if (!readScript(path, &lines, &error)) {
        ConsoleHold logOnly;
        QEL_LOG(log::Error, Category, "Couldn't read script %s: %s", qPrintable(path), qPrintable(error));
        logOnly.drop();
        if (OutputConsole *console = Overseer::getInstance()->getOutputConsole())
            console->appendPlainText(tr("Couldn't read script %1: %2").arg(path, error));
        return -1;
    }
    return runLines(lines);
}

bool ScriptRunner::startFile(const QString &path)
{
    if (isRunning())
        return false;
    // The thread object of an earlier script stays after it has ended and is removed here, or in
    // stopAndWait().
    delete mp_Thread;
    m_Stop = false;
    m_Ended = false;
    // The path is copied since the thread outlives this call. The runner itself is not, so it must
    // stay until the thread ends, which the destructor ensures.
    mp_Thread = QThread::create([this, path] {
        const int failures = runFile(path);
        // An unreadable file (-1) is reported as one failure. The signal is emitted on the script
        // thread, and isRunning() is still true at that moment.
        emit finished(failures < 0 ? 1 : failures);
        m_Ended.store(true, std::memory_order_release);
    });
    mp_Thread->setObjectName(QStringLiteral("ScriptRunner"));
    mp_Thread->start();
    return true;
}

} // namespace main
} // namespace qel
