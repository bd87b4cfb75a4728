/*
 * Turns log records into coloured console lines, and lets a ConsoleHold collect the records of its
 * thread for a while. write() gives a record to the innermost hold if t_Hold is set, else shows
 * it. Holds nest through mp_Outer: a released inner hold passes its records to the next outer one,
 * and the outermost shows them.
 */
#include "kernel/main/app/ConsoleLogSink.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"

#include <QCoreApplication>

namespace qel {
namespace main {

QString ConsoleLogSink::format(const log::LogRecord &record)
{
    QString colour;
    QString label;
    // Lower levels are more severe, so the tests go from the lowest bound up.
    if (record.level <= log::Error) {
        colour = QStringLiteral("#aa0000");
        label = QStringLiteral("Error");
    } else if (record.level <= log::Warning) {
        colour = QStringLiteral("#aa5500");
        label = QStringLiteral("Warning");
    } else {
        colour = QStringLiteral("#555555");
        label = QStringLiteral("Info");
    }
    return QStringLiteral("<span style=\"color:%1;\">%2: %3</span>")
        .arg(colour, label, record.message.toHtmlEscaped());
}

void ConsoleLogSink::showError(const QString &message)
{
    OutputConsole *console = Overseer::getInstance()->getOutputConsole();
    if (!console)
        return;
    log::LogRecord record;
    record.level = log::Error;
    record.message = message;
    console->appendText(format(record));
}

void ConsoleLogSink::showRefusal(const char *category, const QString &reason, const QString &line)
{
    {
        // The console line below tells it; the log keeps the record.
        ConsoleHold hold;
        QEL_LOG(log::Warning, category, "%s", qPrintable(reason));
        hold.drop();
    }
    // Goes to the console directly, past any hold that is still active.
    showError(line);
}

namespace {
// The innermost hold of this thread, null when none.
thread_local ConsoleHold *t_Hold = nullptr;

void show(const log::LogRecord &record)
{
    // Records written while the application is being torn down have nowhere to go.
    if (!QCoreApplication::instance())
        return;
    if (OutputConsole *console = Overseer::getInstance()->getOutputConsole())
        console->appendText(ConsoleLogSink::format(record));
}
} // namespace

ConsoleHold::ConsoleHold() : mp_Outer(t_Hold)
{
    t_Hold = this;
}

ConsoleHold::~ConsoleHold()
{
    release();
    // Restores the outer hold, so holds must end in the reverse order of their creation and on the
    // thread that made them.
    t_Hold = mp_Outer;
}

void ConsoleHold::release()
{
    // Moved out first, so a record logged while these are shown does not change the list being
    // walked.
    QList<log::LogRecord> records = std::move(m_Records);
    m_Records.clear();
    if (m_Dropped > 0) {
        // Copies the last kept record for its level and so its colour; 7 records past MaxRecords
        // give one closing line that counts 7.
        log::LogRecord more = records.isEmpty() ? log::LogRecord() : records.last();
        more.message = QCoreApplication::translate("ConsoleHold", "... and %n more message(s) in the log file", nullptr,
                                                   m_Dropped);
        records.append(more);
        m_Dropped = 0;
    }
    for (const log::LogRecord &record : records) {
        if (mp_Outer)
            mp_Outer->keep(record);
        else
            show(record);
    }
}

void ConsoleHold::keep(const log::LogRecord &record)
{
    if (m_Records.size() < MaxRecords)
        m_Records.append(record);
    else
        ++m_Dropped;
}

void ConsoleHold::drop()
{
    m_Records.clear();
    m_Dropped = 0;
}

void ConsoleLogSink::write(const log::LogRecord &record)
{
    if (t_Hold) {
        t_Hold->keep(record);
        return;
    }
    show(record);
}
} // namespace main
} // namespace qel
