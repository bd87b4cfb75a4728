/*
 * Turns log calls into records and passes each to the registered sinks whose level limit admits
 * it; a lower level is more severe. The printf-style calls format their text and end in the
 * QString overload of log, which fills the record, notes the thread's first problem and
 * dispatches. One mutex guards the sink table and is held while sinks write, so records from
 * several threads reach them one at a time.
 */
#include "kernel/util/Logger.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <map>
#include <mutex>

namespace qel {
namespace log {

namespace {

QString levelName(int level)
{
    // The tests run upwards and the first match wins, so a level between two constants takes the
    // name of the lower one.
    if (level < Error)
        return QStringLiteral("MISUSE");
    if (level < Warning)
        return QStringLiteral("ERROR");
    if (level < Information)
        return QStringLiteral("WARNING");
    if (level < Notice)
        return QStringLiteral("INFO");
    return QStringLiteral("NOTICE");
}

QString formatLine(const LogRecord &r)
{
    // One arg call with all the texts replaces the markers in a single pass, so a "%1" inside a
    // message stays as it is.
    return QStringLiteral("%1 [%2] %3 (%4:%5 %6) %7")
        .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), levelName(r.level),
             r.category, r.file, QString::number(r.line), r.function, r.message);
}

class StderrSink : public LogSink
{
public:
    void write(const LogRecord &record) override
    {
        const QByteArray line = formatLine(record).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
    }
};

class FileSink : public LogSink
{
public:
    explicit FileSink(const QString &path) : m_File(path) {}
    bool open() { return m_File.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text); }
    void write(const LogRecord &record) override
    {
        m_File.write(formatLine(record).toUtf8());
        m_File.write("\n");
        // Flushed after each record, so that lines already logged are not left in the buffer if
        // the program crashes.
        m_File.flush();
    }

private:
    QFile m_File;
};

} // namespace

struct Logger::Private
{
    struct Entry
    {
        std::unique_ptr<LogSink> sink;
        int maxLevel;
    };
    // Recursive, so that a sink which logs from within write re-enters dispatch on its thread
    // instead of deadlocking.
    std::recursive_mutex mutex;
    std::map<int, Entry> sinks;
    int nextId = 0;
};

Logger::Logger() : d(new Private)
{
    // Called on this object directly: getInstance would re-enter the initialisation of its own
    // static here.
    addSink(std::make_unique<StderrSink>(), Warning);
}

Logger *Logger::getInstance()
{
    static Logger instance;
    return &instance;
}

int Logger::addSink(std::unique_ptr<LogSink> sink, int maxLevel)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    // Ids count up and are not reused, so an old id cannot hit a later sink. The map is ordered by
    // id, hence sinks write in the order they were added.
    const int id = d->nextId++;
    d->sinks[id] = Private::Entry{std::move(sink), maxLevel};
    return id;
}

void Logger::removeSink(int id)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->sinks.erase(id);
}

namespace {
// The innermost problem capture of this thread, null when none.
thread_local FirstProblemCapture *t_Capture = nullptr;
} // namespace

void Logger::setSinkLevel(int id, int maxLevel)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    auto it = d->sinks.find(id);
    if (it != d->sinks.end())
        it->second.maxLevel = maxLevel;
}

int Logger::addFileSink(const QString &path, int maxLevel)
{
    auto sink = std::make_unique<FileSink>(path);
    // Opened before it is registered, so a file that fails to open leaves no sink behind. Real ids
    // start at 0, which keeps -1 free for failure.
    if (!sink->open())
        return -1;
    return addSink(std::move(sink), maxLevel);
}

void Logger::dispatch(const LogRecord &record)
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    for (auto &entry : d->sinks)
        if (record.level <= entry.second.maxLevel)
            entry.second.sink->write(record);
}

void Logger::vlog(int level, const char *file, int line, const char *function,
                  const char *category, const char *format, va_list args)
{
    // The formatted text is a QString and so selects the overload without a format; percent signs
    // in it are not interpreted again.
    log(level, file, line, function, category, QString::vasprintf(format ? format : "", args));
}

void Logger::log(int level, const char *file, int line, const char *function,
                 const char *category, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vlog(level, file, line, function, category, format, args);
    va_end(args);
}

void Logger::log(int level, const char *file, int line, const char *function,
                 const char *category, const QString &text)
{
    LogRecord record;
    record.level = level;
    record.file = QString::fromUtf8(file ? file : "");
    record.line = line;
    record.function = QString::fromUtf8(function ? function : "");
    record.category = QString::fromUtf8(category ? category : "");
    record.message = text;
    // Independent of the sinks' limits. Only the innermost capture of the calling thread is
    // filled, and a later problem does not replace the text it holds.
    if (level <= Warning && t_Capture && t_Capture->m_First.isEmpty())
        t_Capture->m_First = text;
    getInstance()->dispatch(record);
}

// Captures form a stack per thread through mp_Outer, so they must end in reverse order on the
// thread that began them.
FirstProblemCapture::FirstProblemCapture() : mp_Outer(t_Capture)
{
    t_Capture = this;
}

FirstProblemCapture::~FirstProblemCapture()
{
    t_Capture = mp_Outer;
}

void CapturingLogSink::write(const LogRecord &record)
{
    // A mutex of its own, because readers of the records do not hold the logger's.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records.append(record);
}

QList<LogRecord> CapturingLogSink::records() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Records;
}

bool CapturingLogSink::contains(const QString &fragment, int level) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A negative level matches any record; otherwise the level must be equal, not merely as
    // severe.
    for (const LogRecord &r : m_Records)
        if (r.message.contains(fragment) && (level < 0 || r.level == level))
            return true;
    return false;
}

void CapturingLogSink::clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Records.clear();
}

} // namespace log
} // namespace qel
