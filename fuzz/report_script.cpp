// Report scripts from arbitrary bytes: the input runs as a form script over a small fixed
// form (two pages with a footer group and a text, a defaults section) with a short time
// budget, the way the program runs it: in the process of its own that the kernel bounds
// (scriptsandbox), started once per input. Nothing may crash or reach beyond the report;
// a run the program waits for much longer than its budget and the process's start, or
// one that grows the program's own peak memory by more than the scripted form it takes
// back may need (a run's memory cap), is a finding; what the script itself holds is the
// process's, within its limits. The process dying of a signal other than its processor-time
// limit's or the program's kill (a crash of the script runner) is a finding too, and so is,
// in the sanitizer build, any report of the process's sanitizer but its memory cap's. The
// canary script "1;" must end scripted (it runs before the first input, and is a seed):
// runs stopped before their script answer no finding, and would test nothing unnoticed.
#include "bench/ProcStatus.h"
#include "fuzz/FuzzWidgets.h"
#include "kernel/util/AddressSanitizer.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/ScriptLimits.h"
#include "quarrow/report/scripts/ScriptRun.h"
#include "quarrow/report/scripts/ScriptSandbox.h"

#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef QEL_ADDRESS_SANITIZER
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sanitizer/allocator_interface.h>
#endif

namespace {

constexpr int BudgetMs = 200;
/// How long the program may wait for a run beyond its budget and the process's start before
/// that counts as a finding: generous, since a loaded machine starts processes slowly.
constexpr int HangMs = 10000;
/// How much the program's own peak memory may grow by in a run: the request, the answer
/// and the scripted form read back, which may hold what a run may hold (a run's cap).
constexpr qint64 ProgramGrowthBytes = qel::diagram::report::scriptlimits::MemoryCapBytes;

#ifdef QEL_ADDRESS_SANITIZER
// Under AddressSanitizer freed memory stays resident in its quarantine, so the resident
// peak says little: the heap's live bytes are counted through the allocator's hooks.
std::atomic<qint64> s_Live{0};
std::atomic<qint64> s_Peak{0};

void onAllocation(const volatile void *, size_t size)
{
    const qint64 now = s_Live += qint64(size);
    qint64 peak = s_Peak.load();
    while (now > peak && !s_Peak.compare_exchange_weak(peak, now)) {
    }
}

void onRelease(const volatile void *pointer)
{
    const void *chunk = const_cast<const void *>(pointer);
    if (chunk && __sanitizer_get_ownership(chunk))
        s_Live -= qint64(__sanitizer_get_allocated_size(chunk));
}

/// The live heap now; the peak starts again from it.
qint64 startMeasuring()
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease) != 0;
    Q_UNUSED(hooked);
    s_Peak = s_Live.load();
    return s_Live.load();
}

qint64 peakMeasured()
{
    return s_Peak.load();
}

/// What the sanitizer of the process running the script reported. The process ends the
/// same way (an abort, or the sanitizer's exit code) at its memory cap, the sanitizer's
/// resident limit, as at a fault the sanitizer found there: only the report tells them
/// apart. The process takes its sanitizer's options from this program's environment, so
/// its reports go to files of their own (log_path) that are read after each run.
class ProcessReports
{
public:
    ProcessReports()
    {
        const QByteArray path = "log_path=" + QFile::encodeName(m_Dir.filePath(QStringLiteral("report")));
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const QByteArray options = qgetenv(name);
            qputenv(name, options.isEmpty() ? path : options + ':' + path);
        }
    }

    /// The reports written since the last call, which are taken away.
    QString take()
    {
        QString text;
        const QDir dir(m_Dir.path());
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLocal8Bit(file.read(64 * 1024));
            file.remove();
        }
        return text;
    }

private:
    QTemporaryDir m_Dir;
};

/// The sanitizer's words for a process that held more than its resident limit.
const QString MemoryCapReport = QStringLiteral("hard rss limit exhausted");

/// Whether the reports tell of a fault: AddressSanitizer's errors ("ERROR: AddressSanitizer:
/// heap-buffer-overflow …") and UndefinedBehaviorSanitizer's ("…: runtime error: …"); its
/// warnings and the memory cap are none.
bool faultReported(const QString &reports)
{
    return reports.contains(QLatin1String("ERROR: ")) || reports.contains(QLatin1String("runtime error:"));
}
#else

/// The resident memory now; the peak (VmHWM) starts again from it.
qint64 startMeasuring()
{
    bench::resetPeak();
    return bench::statusBytes("VmRSS");
}

qint64 peakMeasured()
{
    return bench::statusBytes("VmHWM");
}
#endif

const char *const FixedForm =
    "<form version=\"0.1\"><defaults><group id=\"detail\"><text id=\"t\">detail</text></group></defaults>"
    "<page><group id=\"pagefooter\"><text id=\"pagecounter\">PAGE_X / PAGE_Y</text></group>"
    "<text id=\"out\">out</text></page>"
    "<page><script execute=\"afterAdd\">this.form.add(this.clone());</script><rect id=\"r\"/></page></form>";

/// A script that any run reaching the script ends scripted: the proof that the target
/// tests scripts at all (a process stopped before its script answers no finding). Run
/// before the first input, and a seed of its own.
const char *const Canary = "1;";

void runScript(const QString &code);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialiseWidgets();
    static const bool canaryRan = (runScript(QString::fromLatin1(Canary)), true);
    Q_UNUSED(canaryRan);
    runScript(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}

namespace {

void runScript(const QString &code)
{
    using namespace qel::diagram::report;
    ScriptRun::setBudgetMs(BudgetMs);
    const Form::Handle form(new Form());
    if (!form->load(QString::fromLatin1(FixedForm)))
        fuzz::broken(QStringLiteral("the fixed form does not read"));
    form->addScript(new Script(code, Script::AFTERLOAD));
#if defined(QEL_ADDRESS_SANITIZER)
    static ProcessReports processReports;
    processReports.take(); // nothing of an earlier run is this run's
#endif
    const qint64 before = startMeasuring();
    QElapsedTimer clock;
    clock.start();
    // What Form::executeScripts does on the application thread, with the run's outcome.
    int endSignal = 0;
    const scriptsandbox::Outcome outcome = scriptsandbox::run(form.get(), ScriptRun::budgetMs(), &endSignal);
    const qint64 took = clock.elapsed();
    // The run's own process counts an end at its limits as ordinary; a crash there is a
    // finding like one in the program: every signal but the processor-time limit's
    // (SIGXCPU, then SIGKILL) and the program's own kill (SIGKILL).
    // Under AddressSanitizer the process's memory cap is the sanitizer's resident limit,
    // which ends it by abort (abort_on_error) as a fault it finds does: an abort is that
    // limit only where the sanitizer's report says so, and a report of a fault is a finding
    // however the process ended (UndefinedBehaviorSanitizer ends it by its exit code).
#if defined(QEL_ADDRESS_SANITIZER)
    const QString reports = processReports.take();
    if (faultReported(reports))
        fuzz::broken(QStringLiteral("the sanitizer found a fault in the process running the script:\n") + reports);
    const bool memoryEnd = endSignal == SIGABRT && reports.contains(MemoryCapReport);
#else
    const bool memoryEnd = false;
#endif
    if (endSignal != 0 && endSignal != SIGXCPU && endSignal != SIGKILL && !memoryEnd)
        fuzz::broken(QStringLiteral("the process running the script died of signal %1 (%2)")
                         .arg(endSignal)
                         .arg(QString::fromLocal8Bit(strsignal(endSignal))));
    // (A script whose text the report XML cannot carry is not run, and says so.)
    if (outcome == scriptsandbox::Outcome::Unreadable)
        fuzz::broken(QStringLiteral("the process running the script gave an answer the program cannot read"));
    if (code == QLatin1String(Canary) && outcome != scriptsandbox::Outcome::Scripted)
        fuzz::broken(QStringLiteral("the canary script \"%1\" did not end scripted (outcome %2): the runs test no script")
                         .arg(QLatin1String(Canary))
                         .arg(int(outcome)));
    const qint64 peak = peakMeasured();
    if (took > scriptsandbox::StartLimitMs + BudgetMs + scriptsandbox::AnswerSlackMs + HangMs)
        fuzz::broken(QStringLiteral("the program waited %1 ms for a run with a budget of %2 ms").arg(took).arg(BudgetMs));
    if (before > 0 && peak - before > ProgramGrowthBytes)
        fuzz::broken(QStringLiteral("the program's memory grew by %1 MiB in a run, more than %2 MiB")
                         .arg((peak - before) >> 20)
                         .arg(ProgramGrowthBytes >> 20));
}

} // namespace
