#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/Logger.h"

namespace qel {
namespace main {

/// Shows log records on the output console, escaped (a record's text may hold anything)
/// and coloured by severity.
class KERNEL_EXPORT ConsoleLogSink : public log::LogSink
{
public:
    void write(const log::LogRecord &record) override;
    /// The console line of a record (HTML).
    static QString format(const log::LogRecord &record);
    /// Writes a failure told to the user as one console line in the colour of errors (the
    /// caller logs it for the record, if at all, without the console). Any thread; nothing
    /// without a console.
    static void showError(const QString &message);
    /// Tells a refusal in one line: reason goes to the log as a warning of category (not to
    /// the console), line to the console as showError writes it. Any thread.
    static void showRefusal(const char *category, const QString &reason, const QString &line);
};

/// While a hold lives on a thread, the records that thread logs do not reach the console
/// at once: the hold keeps them, and its owner either shows them (release, also done by
/// the destructor) or drops them because it tells the user in one line of its own (a
/// failed command: the reason is in that line, the details stay in the log file). Holds
/// nest; the innermost one keeps. Only the owning thread may use a hold.
class KERNEL_EXPORT ConsoleHold
{
public:
    ConsoleHold();
    ~ConsoleHold();
    ConsoleHold(const ConsoleHold &) = delete;
    ConsoleHold &operator=(const ConsoleHold &) = delete;

    /// Shows the kept records on the console (or hands them to the outer hold).
    void release();
    /// Forgets the kept records.
    void drop();

private:
    friend class ConsoleLogSink;
    void keep(const log::LogRecord &record);
    /// Kept at most; a command that logs without end must not grow the hold without end.
    static constexpr int MaxRecords = 200;

    ConsoleHold *mp_Outer;
    QList<log::LogRecord> m_Records;
    int m_Dropped = 0; ///< records beyond MaxRecords

};

} // namespace main
} // namespace qel
