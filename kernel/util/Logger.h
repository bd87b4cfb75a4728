#pragma once

#include "kernel/KernelExport.h"

#include <QString>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <QList>

namespace qel {
namespace log {

/// Severity levels of Logger::log. Lower is more severe.
enum Level : int {
    Misuse = 0,        ///< misuse of an interface ("Don't do this!")
    Error = 1000,
    Warning = 2000,    ///< warnings and recoverable failures
    Information = 3000,
    Notice = 4000
};

/// One log record as the sinks receive it.
struct KERNEL_EXPORT LogRecord
{
    int level = Information;
    QString file;
    int line = 0;
    QString function;
    QString category;
    QString message;
};

/// A destination of log records (stderr, a file, the output console, a test capture).
class KERNEL_EXPORT LogSink
{
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord &record) = 0;
};

/// The framework's log. Thread-safe; records go to every installed sink whose
/// threshold lets them through. By default one stderr sink shows levels up to Warning.
class KERNEL_EXPORT Logger
{
public:
    static Logger *getInstance();

    /// printf-style form: the format and its values.
    static void log(int level, const char *file, int line, const char *function,
                    const char *category, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 6, 7)))
#endif
        ;
    /// Text form.
    static void log(int level, const char *file, int line, const char *function,
                    const char *category, const QString &text);
    static void vlog(int level, const char *file, int line, const char *function,
                     const char *category, const char *format, va_list args);

    /// Installs a sink and returns its id; the logger owns it.
    int addSink(std::unique_ptr<LogSink> sink, int maxLevel = Notice);
    void removeSink(int id);
    void setSinkLevel(int id, int maxLevel);
    /// The id of the default stderr sink.
    int stderrSinkId() const { return 0; }
    /// Adds a sink that appends to a file; returns -1 if the file cannot be opened.
    int addFileSink(const QString &path, int maxLevel = Notice);

    void dispatch(const LogRecord &record);

private:
    Logger();
    struct Private;
    std::unique_ptr<Private> d;
};

/// Keeps the first record at Warning or worse that this thread logs while the capture
/// lives: a command's run uses it to tell why the command failed (the rule is that a
/// failing command logs its reason). Captures nest; the innermost one receives. Only the
/// owning thread may create, read and destroy a capture.
class KERNEL_EXPORT FirstProblemCapture
{
public:
    FirstProblemCapture();
    ~FirstProblemCapture();
    FirstProblemCapture(const FirstProblemCapture &) = delete;
    FirstProblemCapture &operator=(const FirstProblemCapture &) = delete;

    /// The message of the first such record, empty when none came.
    QString first() const { return m_First; }

private:
    friend class Logger;
    FirstProblemCapture *mp_Outer;
    QString m_First;
};

/// Collects records in memory; for tests and for the output console's back-log.
class KERNEL_EXPORT CapturingLogSink : public LogSink
{
public:
    void write(const LogRecord &record) override;
    QList<LogRecord> records() const;
    bool contains(const QString &fragment, int level = -1) const;
    void clear();

private:
    mutable std::mutex m_Mutex;
    QList<LogRecord> m_Records;
};

} // namespace log
} // namespace qel

/// Convenience: logs with the caller's file, line and function.
#define QEL_LOG(level, category, ...) \
    ::qel::log::Logger::log((level), __FILE__, __LINE__, __func__, (category), __VA_ARGS__)
