/*
 * Lets form scripts read and change the page list of a form. Adding unwraps the script value to
 * its page, puts that in the form, links the value back to the form and then runs the page's
 * scripts.
 */
#include "quarrow/report/scripts/ScriptForm.h"

#include "quarrow/report/scripts/ScriptPage.h"
#include "quarrow/report/scripts/ScriptRun.h"
#include "quarrow/report/scripts/ScriptValues.h"

#include <QScriptEngine>

namespace qel {
namespace diagram {
namespace report {

ScriptForm::ScriptForm(Form *form) : ScriptObject<Form>(form)
{
}

void ScriptForm::add(const QScriptValue &page)
{
    auto *wrapper = qobject_cast<ScriptPage *>(scriptvalues::wrapperOf(page));
    // A value that wraps no page is ignored, and so is a page the form already holds: adding it
    // twice neither duplicates it nor runs its scripts again.
    if (!wrapper || getObject()->hasPage(wrapper->getObject()))
        return;
    ScriptRun *run = ScriptRun::of(engine());
    // Comes before the form is changed, so a refused add leaves the page list as it was. Once
    // entered, the add must reach leaveAdd() below to keep the depth right.
    if (run && !run->enterAdd())
        return;
    Page::Handle added(wrapper->getObject());
    getObject()->addPage(added.get());
    QScriptValue self = getObject()->getScriptValue(engine());
    QScriptValue value = added->getScriptValue(engine());
    // Set before the after-add scripts run, so that they can already reach the form through the
    // page.
    scriptvalues::setProperty(value, "parent", self);
    scriptvalues::setProperty(value, "form", self);
    added->executeScripts(engine(), Script::AFTERADD);
    if (run)
        run->leaveAdd();
}

void ScriptForm::remove(const QScriptValue &page)
{
    auto *wrapper = qobject_cast<ScriptPage *>(scriptvalues::wrapperOf(page));
    if (wrapper)
        getObject()->removePage(wrapper->getObject());
}

int ScriptForm::getPageCount()
{
    return int(getObject()->getPages().size());
}

QScriptValue ScriptForm::getPage(int index)
{
    const auto &pages = getObject()->getPages();
    if (index < 0 || size_t(index) >= pages.size())
        return engine()->undefinedValue();
    return pages[size_t(index)]->getScriptValue(engine());
}

QScriptValue ScriptForm::dataRecord()
{
    DataRecord *record = getObject()->getDataRecord();
    return record ? record->getScriptValue(engine()) : engine()->nullValue();
}

QScriptValue ScriptForm::defaults()
{
    Defaults *defaults = getObject()->getDefaults();
    return defaults ? defaults->getScriptValue(engine()) : engine()->nullValue();
}

} // namespace report
} // namespace diagram
} // namespace qel
