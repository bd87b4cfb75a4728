#include "quarrow/report/scripts/ScriptSandbox.h"

#include "quarrow/report/form/DataRecord.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/ScriptChannel.h"
#include "quarrow/report/scripts/ScriptedFormSize.h"
#include "quarrow/report/scripts/ThreadSanitizer.h"
#include "quarrow/report/xml/XmlFormat.h"

#include "kernel/util/AddressSanitizer.h"
#include "kernel/util/Logger.h"

#include <QDataStream>
#include <QDir>
#include <QHash>
#include <QtEndian>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QPaintDevice>
#include <QProcess>
#include <QProcessEnvironment>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qel {
namespace diagram {
namespace report {
namespace scriptsandbox {

namespace {

/// How long the program waits for a process it ended to be gone, milliseconds.
constexpr int EndWaitMs = 2000;
/// close_range's flag that marks the descriptors close-on-exec instead of closing them
/// (Linux 5.11; CLOSE_RANGE_CLOEXEC).
constexpr unsigned CloseRangeCloexec = 1u << 2;

/// The process of one run: its limits are set in the child between fork and exec, where
/// only async-signal-safe calls are made.
class LimitedProcess : public QProcess
{
public:
    LimitedProcess(rlim_t addressSpace, rlim_t cpuSeconds) : m_AddressSpace(addressSpace), m_CpuSeconds(cpuSeconds) {}

protected:
    void setupChildProcess() override
    {
        // Nothing the program holds open (files, sockets) reaches the process: every
        // descriptor past the standard three closes at exec (Qt's own already do).
        if (::syscall(SYS_close_range, 3u, ~0u, CloseRangeCloexec) != 0) {
            rlimit files{};
            const int last = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                                 ? int(qMin<rlim_t>(files.rlim_cur, 65536))
                                 : 4096;
            for (int descriptor = 3; descriptor < last; ++descriptor)
                ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        }
        // No core file of a process stopped at its limits.
        const rlimit core{0, 0};
        ::setrlimit(RLIMIT_CORE, &core);
        // SIGXCPU at the soft limit, SIGKILL a second later.
        const rlimit cpu{m_CpuSeconds, m_CpuSeconds + 1};
        if (::setrlimit(RLIMIT_CPU, &cpu) != 0)
            ::_exit(125);
        if (m_AddressSpace != RLIM_INFINITY) {
            const rlimit space{m_AddressSpace, m_AddressSpace};
            if (::setrlimit(RLIMIT_AS, &space) != 0)
                ::_exit(125);
        }
    }

private:
    rlim_t m_AddressSpace;
    rlim_t m_CpuSeconds;
};

/// The process's environment: nothing of the program's but its locale and time zone (the
/// helpers write numbers, currencies and dates as the program would) and what the
/// sanitizers of a checking build read.
QProcessEnvironment fixedEnvironment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    // Numbers, currencies and dates as the program writes them.
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_MONETARY", "LC_TIME",
                             "LC_COLLATE", "LC_MESSAGES", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                             "TSAN_OPTIONS"}) {
        const QString key = QString::fromLatin1(name);
        if (own.contains(key))
            environment.insert(key, own.value(key));
    }
#if defined(QEL_ADDRESS_SANITIZER)
    // No address-space cap there (addressSpaceLimit): the sanitizer ends the process itself
    // once it holds more than the memory it would have had.
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       options + QStringLiteral("%1hard_rss_limit_mb=%2")
                                     .arg(options.isEmpty() ? QString() : QStringLiteral(":"))
                                     .arg((MaxAddressSpaceBytes >> 20) - 2048));
#endif
    return environment;
}

/// The address-space limit; none under a sanitizer, whose shadow memory reserves
/// terabytes of address space (the processor-time limit and the end after the budget
/// still hold there, and AddressSanitizer caps the resident memory itself).
rlim_t addressSpaceLimit()
{
#if defined(QEL_ADDRESS_SANITIZER) || defined(QEL_THREAD_SANITIZER)
    return RLIM_INFINITY;
#else
    return rlim_t(MaxAddressSpaceBytes);
#endif
}

int dotsPerMetre(int dotsPerInch)
{
    return dotsPerInch > 0 ? qRound(dotsPerInch / 0.0254) : 0;
}

/// Answers the process's calls on the form's data record, here, where the record lives.
/// Records and lists get numbers as the process first meets them, at most MaxObjects.
class RecordServer
{
public:
    explicit RecordServer(DataRecord *root)
    {
        if (root)
            idOf(root);
    }

    QByteArray answer(const scriptchannel::RecordQuestion &question)
    {
        using scriptchannel::RecordCall;
        QByteArray result;
        switch (question.call) {
        case RecordCall::Count:
            return number(record(question.object) ? record(question.object)->getCount() : 0);
        case RecordCall::Value: {
            QVariant value;
            DataRecord *owner = record(question.object);
            if (owner && question.argument.size() == 4)
                value = owner->getValue(unsigned(qFromBigEndian<quint32>(question.argument.constData())));
            QDataStream stream(&result, QIODevice::WriteOnly);
            stream << value;
            if (stream.status() != QDataStream::Ok || result.size() > scriptchannel::MaxRecordResultBytes) {
                result.clear();
                QDataStream empty(&result, QIODevice::WriteOnly);
                empty << QVariant();
            }
            return result;
        }
        case RecordCall::FieldIndex:
            return number(record(question.object) ? record(question.object)->getFieldIndex(QString::fromUtf8(question.argument))
                                                  : DataRecord::NoField);
        case RecordCall::HasDetails:
            return flag(record(question.object) && record(question.object)->hasDetailRecords());
        case RecordCall::Details:
            return number(record(question.object) ? idOf(record(question.object)->getDetailRecords())
                                                  : scriptchannel::NoObject);
        case RecordCall::HasNext:
            return flag(list(question.object) && list(question.object)->hasNext());
        case RecordCall::Next:
            return number(list(question.object) ? idOf(list(question.object)->getNext()) : scriptchannel::NoObject);
        case RecordCall::Current:
            return number(list(question.object) ? idOf(list(question.object)->getCurrent()) : scriptchannel::NoObject);
        }
        return result;
    }

private:
    static constexpr size_t MaxObjects = 1 << 20;

    static QByteArray number(quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        return QByteArray(bytes, 4);
    }
    static QByteArray flag(bool value) { return QByteArray(1, value ? 1 : 0); }

    DataRecord *record(quint32 id) const { return id < m_Records.size() ? m_Records[id] : nullptr; }
    DataRecords *list(quint32 id) const { return id < m_Lists.size() ? m_Lists[id] : nullptr; }

    template <class T>
    static quint32 number(std::vector<T *> &objects, QHash<const void *, quint32> &ids, T *object)
    {
        if (!object)
            return scriptchannel::NoObject;
        const auto found = ids.constFind(object);
        if (found != ids.constEnd())
            return found.value();
        if (objects.size() >= MaxObjects)
            return scriptchannel::NoObject;
        objects.push_back(object);
        ids.insert(object, quint32(objects.size() - 1));
        return quint32(objects.size() - 1);
    }
    quint32 idOf(DataRecord *object) { return number(m_Records, m_RecordIds, object); }
    quint32 idOf(DataRecords *object) { return number(m_Lists, m_ListIds, object); }

    std::vector<DataRecord *> m_Records;
    std::vector<DataRecords *> m_Lists;
    QHash<const void *, quint32> m_RecordIds;
    QHash<const void *, quint32> m_ListIds;
};

void stopped(const QString &why)
{
    QEL_LOG(qel::log::Warning, "reportScript", "Report script stopped: %s; the form is shown as it was before its scripts ran",
            qPrintable(why));
}

void relay(const scriptchannel::Answer &answer)
{
    for (const scriptchannel::LogLine &line : answer.logs) {
        if (!line.qtMessage) {
            qel::log::Logger::log(line.level, __FILE__, __LINE__, __func__, qPrintable(line.category), line.message);
            continue;
        }
        // As the run's process wrote them (a script's print() among them); never fatal here.
        const QMessageLogger logger;
        switch (line.level) {
        case QtDebugMsg:
            logger.debug("%s", qPrintable(line.message));
            break;
        case QtInfoMsg:
            logger.info("%s", qPrintable(line.message));
            break;
        case QtWarningMsg:
            logger.warning("%s", qPrintable(line.message));
            break;
        default:
            logger.critical("%s", qPrintable(line.message));
            break;
        }
    }
    if (answer.droppedLogs > 0)
        QEL_LOG(qel::log::Warning, "reportScript", "The report script logged %d more lines, not shown", answer.droppedLogs);
}

} // namespace

QString programPath()
{
    // The diagram library lies in the program's plug-in folder, the program above it.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&programPath), &info) == 0 || !info.dli_fname)
        return QString();
    const QDir libraryFolder = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir();
    return QDir::cleanPath(libraryFolder.absoluteFilePath(QStringLiteral("../") + QLatin1String(ProgramName)));
}

Outcome run(Form *form, int budgetMs, int *endSignal)
{
    if (endSignal)
        *endSignal = 0;
    QElapsedTimer clock;
    clock.start();
    QString xml;
    if (!form->save(&xml)) {
        QEL_LOG(qel::log::Warning, "reportScript", "Report scripts not run: the form could not be written");
        return Outcome::NotRun;
    }
    scriptchannel::Request request;
    request.budgetMs = budgetMs;
    request.modified = form->isModified();
    if (const QPaintDevice *device = form->getPaintDevice()) {
        request.dotsPerMetreX = dotsPerMetre(device->logicalDpiX());
        request.dotsPerMetreY = dotsPerMetre(device->logicalDpiY());
    }
    request.locale = QLocale().name();
    request.hasDataRecord = form->getDataRecord() != nullptr;
    request.xml = xml.toUtf8();
    xml.clear();
    // What the scripted form is bounded against (see scriptedform).
    const scriptedform::Size before = scriptedform::measure(form);
    const QByteArray requestBytes = scriptchannel::encodeRequest(request);
    const qint64 maxFormBytes = qMin(xml::MaxXmlBytes, qint64(request.xml.size()) + MaxGrowthBytes);
    // The largest well-formed answer: the form and the log records the program reads.
    const qint64 maxAnswerBytes = maxFormBytes + 5 + 1 + qint64(scriptchannel::MaxLogRecords + 1) * (5 + scriptchannel::MaxLogBytes);
    request.xml.clear();

    const QString program = programPath();
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        QEL_LOG(qel::log::Error, "reportScript", "Report scripts not run: the program %s that runs them is missing",
                qPrintable(program.isEmpty() ? QString::fromLatin1(ProgramName) : program));
        return Outcome::NotRun;
    }
    LimitedProcess process(addressSpaceLimit(), rlim_t(budgetMs / 1000 + 2));
    process.setProgram(program);
    process.setArguments({});
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setProcessEnvironment(fixedEnvironment());
    // Its own messages (and a sanitizer's reports) go to the program's error output.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(int(qMax<qint64>(1, StartLimitMs - clock.elapsed())))) {
        QEL_LOG(qel::log::Error, "reportScript", "Report scripts not run: %s could not be started: %s", qPrintable(program),
                qPrintable(process.errorString()));
        // One still starting is not left behind.
        process.kill();
        process.waitForFinished(EndWaitMs);
        return Outcome::NotRun;
    }
    process.write(requestBytes);
    // The form's record answers here; the process's input stays open for the answers.
    RecordServer records(form->getDataRecord());
    if (!request.hasDataRecord)
        process.closeWriteChannel();

    QByteArray answerBytes;
    qint64 scanned = 0;
    QString malformed;
    bool timedOut = false;
    bool tooLarge = false;
    // The budget is the scripts': it counts from their start, which the process tells first
    // ('S'); until then the start's own limit holds.
    qint64 scriptsStartMs = -1;
    const auto ask = [&](const scriptchannel::RecordQuestion &question) {
        process.write(scriptchannel::lengthPrefixed(records.answer(question)));
    };
    while (true) {
        answerBytes += process.readAllStandardOutput();
        if (request.hasDataRecord && !scriptchannel::takeRecordQuestions(&answerBytes, &scanned, ask, &malformed))
            break;
        if (answerBytes.size() > maxAnswerBytes) {
            tooLarge = true;
            break;
        }
        if (scriptsStartMs < 0 && scriptchannel::scriptsStarted(answerBytes))
            scriptsStartMs = clock.elapsed();
        if (process.state() == QProcess::NotRunning)
            break;
        const qint64 deadline = scriptsStartMs < 0 ? StartLimitMs : scriptsStartMs + budgetMs + AnswerSlackMs;
        const qint64 left = deadline - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        process.waitForReadyRead(int(qMin<qint64>(left, 100)));
    }
    if (timedOut || tooLarge || !malformed.isEmpty()) {
        process.kill();
        process.waitForFinished(EndWaitMs);
        if (timedOut)
            answerBytes += process.readAllStandardOutput().left(int(qMax<qint64>(0, maxAnswerBytes - answerBytes.size())));
    }
    // A crashed process's exit code is the signal that ended it.
    if (endSignal && process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::CrashExit)
        *endSignal = process.exitCode();
    if (!malformed.isEmpty()) {
        stopped(QStringLiteral("its answer could not be read: %1").arg(malformed));
        return Outcome::Unreadable;
    }
    if (tooLarge) {
        stopped(QStringLiteral("its answer was larger than %1 MB").arg(maxAnswerBytes >> 20));
        return Outcome::Stopped;
    }
    const scriptchannel::Answer answer = scriptchannel::decodeAnswer(answerBytes, maxFormBytes);
    answerBytes.clear();
    relay(answer);
    if (timedOut) {
        stopped(scriptsStartMs < 0 ? QStringLiteral("its process did not start them within %1 ms").arg(StartLimitMs)
                                   : QStringLiteral("it ran longer than %1 ms").arg(budgetMs));
        return Outcome::Stopped;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!answer.failure.isEmpty()) {
            QEL_LOG(qel::log::Warning, "reportScript", "Report scripts not run: %s", qPrintable(answer.failure));
            return Outcome::NotRun;
        }
        stopped(QStringLiteral("it went beyond the limits of its process (%1 MB of memory, %2 s of processor time)")
                    .arg(MaxAddressSpaceBytes >> 20)
                    .arg(budgetMs / 1000 + 2));
        return Outcome::Ended;
    }
    if (!answer.error.isEmpty() || !answer.hasForm) {
        QEL_LOG(qel::log::Warning, "reportScript", "Report scripts' result could not be read: %s",
                qPrintable(answer.error.isEmpty() ? QStringLiteral("it holds no form") : answer.error));
        return Outcome::Unreadable;
    }
    Form::Handle scripted(new Form());
    if (!scripted->load(QString::fromUtf8(answer.xml))) {
        QEL_LOG(qel::log::Warning, "reportScript", "Report scripts' result could not be read: its form is not valid report XML");
        return Outcome::Unreadable;
    }
    // The process refuses more than a report can use; its answer is checked all the same.
    QString beyondAReport;
    if (!scriptedform::fits(before, scriptedform::measure(scripted.get()), &beyondAReport)) {
        stopped(beyondAReport);
        return Outcome::Stopped;
    }
    form->takeScriptedContent(scripted.get(), answer.modified);
    return Outcome::Scripted;
}

} // namespace scriptsandbox
} // namespace report
} // namespace diagram
} // namespace qel
