// Report scripts from arbitrary bytes: the input runs as a form script over a small fixed
// form (two pages with a footer group and a text, a defaults section) with a short time
// budget. Nothing may crash, hang past the budget, or reach beyond the report.
#include "fuzz/FuzzWidgets.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/ScriptRun.h"

namespace {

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
    ScriptRun::setBudgetMs(200);
    const Form::Handle form(new Form());
    if (!form->load(QString::fromLatin1(FixedForm)))
        fuzz::broken(QStringLiteral("the fixed form does not read"));
    form->addScript(new Script(QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)), Script::AFTERLOAD));
    form->executeScripts();
    return 0;
}
