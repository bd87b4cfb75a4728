/*
 * Looks up the template elements of a form's defaults block for scripts. Each slot passes the
 * block's element list and the calling engine to a shared lookup in scriptvalues, and nothing is
 * cached here.
 */
#include "quarrow/report/scripts/ScriptDefaults.h"

#include "quarrow/report/scripts/ScriptValues.h"

namespace qel {
namespace diagram {
namespace report {

ScriptDefaults::ScriptDefaults(Defaults *defaults) : ScriptObject<Defaults>(defaults)
{
}

QScriptValue ScriptDefaults::getElementById(const QString &id)
{
    return scriptvalues::elementById(engine(), getObject()->getElements(), id);
}

QScriptValue ScriptDefaults::getSectionById(const QString &id)
{
    return scriptvalues::sectionById(engine(), getObject()->getElements(), id);
}

QScriptValue ScriptDefaults::getElements()
{
    return scriptvalues::elementArray(engine(), getObject()->getElements());
}

} // namespace report
} // namespace diagram
} // namespace qel
