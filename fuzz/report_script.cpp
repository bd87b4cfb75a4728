// Report scripts from arbitrary bytes: the input runs as a form script over a small fixed
// form (two pages with a footer group and a text, a defaults section) with a short time
// budget. Nothing may crash or reach beyond the report; a run that lasts more than twice
// its budget, or whose peak memory grows by more than the run's memory cap, is a finding.
#include "fuzz/FuzzWidgets.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/ScriptLimits.h"
#include "quarrow/report/scripts/ScriptRun.h"

#include <QElapsedTimer>
#include <QFile>

namespace {

constexpr int BudgetMs = 200;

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

/// Makes the peak (VmHWM) start again from the resident memory now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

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
    resetPeak();
    const qint64 before = statusBytes("VmRSS");
    QElapsedTimer clock;
    clock.start();
    form->executeScripts();
    const qint64 took = clock.elapsed();
    const qint64 peak = statusBytes("VmHWM");
    if (took > 2 * BudgetMs)
        fuzz::broken(QStringLiteral("the run took %1 ms with a budget of %2 ms").arg(took).arg(BudgetMs));
    if (before > 0 && peak - before > scriptlimits::MemoryCapBytes)
        fuzz::broken(QStringLiteral("the run's memory grew by %1 MiB, more than its cap of %2 MiB")
                         .arg((peak - before) >> 20)
                         .arg(scriptlimits::MemoryCapBytes >> 20));
    return 0;
}
