// Report scripts from arbitrary bytes: the input runs as a form script over a small fixed
// form (two pages with a footer group and a text, a defaults section) with a short time
// budget. Nothing may crash or reach beyond the report; a run that lasts more than twice
// its budget, or whose peak memory grows by more than the run's memory cap, is a finding.
// The run's length is the CPU time of the thread running it: a script that escapes its
// budget keeps that thread busy, while time the thread waits for a core on a loaded
// machine is no finding.
#include "fuzz/FuzzWidgets.h"
#include "kernel/util/AddressSanitizer.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/ScriptLimits.h"
#include "quarrow/report/scripts/ScriptRun.h"

#include <QFile>

#include <atomic>
#include <ctime>

#ifdef QEL_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace {

constexpr int BudgetMs = 200;

/// CPU time of the calling thread in milliseconds.
qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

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
#else

/// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); -1 where there is none.
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

/// The resident memory now; the peak (VmHWM) starts again from it.
qint64 startMeasuring()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusBytes("VmRSS");
}

qint64 peakMeasured()
{
    return statusBytes("VmHWM");
}
#endif

const char *const FixedForm =
    "<form version=\"0.1\"><defaults><group id=\"detail\"><text id=\"t\">detail</text></group></defaults>"
    "<page><group id=\"pagefooter\"><text id=\"pagecounter\">PAGE_X / PAGE_Y</text></group>"
    "<text id=\"out\">out</text></page>"
    "<page><script execute=\"afterAdd\">this.form.add(this.clone());</script><rect id=\"r\"/></page></form>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialiseWidgets();
    using namespace qel::diagram::report;
    ScriptRun::setBudgetMs(BudgetMs);
    const Form::Handle form(new Form());
    if (!form->load(QString::fromLatin1(FixedForm)))
        fuzz::broken(QStringLiteral("the fixed form does not read"));
    form->addScript(new Script(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)), Script::AFTERLOAD));
    const qint64 before = startMeasuring();
    const qint64 started = threadCpuMs();
    form->executeScripts();
    const qint64 took = threadCpuMs() - started;
    const qint64 peak = peakMeasured();
    if (took > 2 * BudgetMs)
        fuzz::broken(QStringLiteral("the run took %1 ms of CPU time with a budget of %2 ms").arg(took).arg(BudgetMs));
    if (before > 0 && peak - before > scriptlimits::MemoryCapBytes)
        fuzz::broken(QStringLiteral("the run's memory grew by %1 MiB, more than its cap of %2 MiB")
                         .arg((peak - before) >> 20)
                         .arg(scriptlimits::MemoryCapBytes >> 20));
    return 0;
}
