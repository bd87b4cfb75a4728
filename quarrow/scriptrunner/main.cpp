// qelReportScript: runs the scripts of one report form and hands the scripted form back.
// Started by the diagram library (report/scripts/ScriptSandbox) with no arguments, a fixed
// environment, "/" as its working folder and kernel limits on its memory and processor
// time; it reads one request on its standard input and answers on its standard output
// (report/scripts/ScriptChannel.h). The engine's own checks (ScriptRun) stop a script
// first; what they cannot stop, the limits of this process do.
#include "kernel/util/AddressSanitizer.h"
#include "kernel/util/Logger.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/ScriptChannel.h"
#include "quarrow/report/scripts/ScriptRun.h"
#include "quarrow/report/scripts/ScriptedFormSize.h"
#include "quarrow/report/scripts/ThreadSanitizer.h"
#include "quarrow/scriptrunner/RemoteDataRecord.h"

#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QtEndian>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <memory>

namespace {

using namespace qel::diagram::report;
using remote::send;

/// Hands what the run logs to the program, which logs it again; past the number the
/// program keeps, only a count would arrive there, so nothing more is written.
std::atomic<int> g_Forwarded{0};

class ForwardingSink : public qel::log::LogSink
{
public:
    void write(const qel::log::LogRecord &record) override
    {
        if (g_Forwarded.fetch_add(1) > scriptchannel::MaxLogRecords)
            return;
        send(scriptchannel::logPart(record.level, record.category, record.message));
    }
};

/// Set while the scripts run: only their messages go to the program.
std::atomic<bool> g_Running{false};

/// Qt's messages of the run (a script's print() among them) go to the program too; the
/// platform's notes before and after it (no runtime folder in the fixed environment) say
/// nothing about the run.
void forwardMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (!g_Running || g_Forwarded.fetch_add(1) > scriptchannel::MaxLogRecords)
        return;
    send(scriptchannel::messagePart(int(type), message));
}

/// Reads a length-prefixed field of at most maxBytes onto the request's bytes.
bool readField(qint64 maxBytes, QByteArray *request)
{
    QByteArray size;
    QByteArray field;
    if (!remote::readExactly(4, &size))
        return false;
    const quint32 length = qFromBigEndian<quint32>(size.constData());
    if (qint64(length) > maxBytes || !remote::readExactly(length, &field))
        return false;
    request->append(size);
    request->append(field);
    return true;
}

/// The request on standard input, read exactly as far as it goes (the program's answers to
/// record calls follow it): the fixed start, the locale and the XML.
bool readRequest(QByteArray *bytes)
{
    constexpr int FixedBytes = 4 + 4 + 1 + 4 + 4;
    return remote::readExactly(FixedBytes, bytes) && readField(64, bytes) &&
           readField(scriptchannel::maxRequestBytes(), bytes);
}

#if !defined(QEL_ADDRESS_SANITIZER) && !defined(QEL_THREAD_SANITIZER)
/// The script engine does not survive every failed allocation: at the address-space limit
/// of this process it may fault on the null it got. A fault while the process holds more
/// than half of the address space it may have is that limit reached, not a finding: the
/// process then ends as at its other limits, with a non-zero code and no answer, which the
/// program reports as a run beyond its process's limits. Any other fault runs again with
/// the default action, the handler having reset itself.
constexpr int EndedAtTheMemoryLimit = 5;
long g_PageBytes = 4096;

/// Bytes of address space in use, from /proc/self/statm; -1 when unknown. Only
/// async-signal-safe calls.
long long addressSpaceInUse()
{
    const int file = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    char text[64];
    const ssize_t n = ::read(file, text, sizeof(text));
    ::close(file);
    long long pages = 0;
    ssize_t i = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + (text[i] - '0');
    return i > 0 ? pages * g_PageBytes : -1;
}

void endAtTheMemoryLimit(int, siginfo_t *, void *)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    const long long inUse = addressSpaceInUse();
    if (inUse >= 0 && (unsigned long long)inUse > limit.rlim_cur / 2)
        ::_exit(EndedAtTheMemoryLimit);
}

void recogniseTheEnginesMemoryEnd()
{
    g_PageBytes = ::sysconf(_SC_PAGESIZE);
    // Its own stack: the fault may come with little room left on the thread's.
    static char stack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof(stack);
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action{};
    action.sa_sigaction = endAtTheMemoryLimit;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
}
#endif

int fail(const QString &why)
{
    send(scriptchannel::failurePart(why));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!remote::useChannel())
        return 4;
    qInstallMessageHandler(forwardMessage);
    QGuiApplication application(argc, argv);
    qel::log::Logger *logger = qel::log::Logger::getInstance();
    // Standard error is the program's; what is logged goes back to it as records.
    logger->setSinkLevel(logger->stderrSinkId(), -1);

    QByteArray bytes;
    if (!readRequest(&bytes))
        return fail(QStringLiteral("the request could not be read"));
    scriptchannel::Request request;
    QString error;
    if (!scriptchannel::decodeRequest(bytes, &request, &error))
        return fail(error);
    bytes.clear();

    QLocale::setDefault(QLocale(request.locale));
    ScriptRun::setBudgetMs(request.budgetMs);
    const Form::Handle form(new Form());
    if (!form->load(QString::fromUtf8(request.xml)))
        return fail(QStringLiteral("the form could not be read back"));
    // Kept for a scripted form past what a report can use: the form goes back as it came.
    const QByteArray original = std::move(request.xml);
    const scriptedform::Size before = scriptedform::measure(form.get());
    // Texts are laid out at the resolution of the program's device, as they would be there.
    QImage metrics;
    if (request.dotsPerMetreX > 0 && request.dotsPerMetreY > 0) {
        // Tall, so the whole millimetres the device reports give its resolution exactly.
        metrics = QImage(1, 10000, QImage::Format_Mono);
        metrics.setDotsPerMeterX(request.dotsPerMetreX);
        metrics.setDotsPerMeterY(request.dotsPerMetreY);
        form->setPaintDevice(&metrics);
    }
    remote::Objects records;
    if (request.hasDataRecord)
        form->setDataRecord(records.record(0));
    form->setModified(request.modified);

    const int sink = logger->addSink(std::make_unique<ForwardingSink>(), qel::log::Notice);
#if !defined(QEL_ADDRESS_SANITIZER) && !defined(QEL_THREAD_SANITIZER)
    // Under a sanitizer there is no address-space limit to recognise, and the sanitizer's
    // own handler reports a fault with its stack.
    recogniseTheEnginesMemoryEnd();
#endif
    // The budget counts from here: the program waits for the start itself apart.
    if (!send(scriptchannel::startedPart()))
        return 3;
    g_Running = true;
    form->executeScriptsHere();
    g_Running = false;
    QString tooLarge;
    const bool fits = scriptedform::fits(before, scriptedform::measure(form.get()), &tooLarge);
    if (!fits)
        QEL_LOG(qel::log::Warning, "reportScript",
                "Report script stopped: %s; the form is shown as it was before its scripts ran", qPrintable(tooLarge));
    logger->removeSink(sink);
    if (!fits)
        return send(scriptchannel::formPart(request.modified, original)) ? 0 : 3;

    // Before writing, which clears it.
    const bool modified = form->isModified();
    QString xml;
    if (!form->save(&xml))
        return fail(QStringLiteral("the scripted form could not be written"));
    form->setPaintDevice(nullptr);
    return send(scriptchannel::formPart(modified, xml.toUtf8())) ? 0 : 3;
}
