/*
 * Translates between script values and the report's elements. Lookups and arrays hand elements out
 * through one conversion, which turns an empty handle into script null.
 */
#include "quarrow/report/scripts/ScriptValues.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/elements/ElementSet.h"

#include <QScriptEngine>

namespace qel {
namespace diagram {
namespace report {
namespace scriptvalues {

QObject *wrapperOf(const QScriptValue &value)
{
    if (value.isQObject())
        return value.toQObject();
    // An object that is no QObject itself may have one as its direct prototype; deeper levels are
    // not searched. A plain {} yields null silently, while the number 5 has no prototype to try
    // here and is logged.
    const QScriptValue prototype = value.isObject() ? value.prototype() : QScriptValue();
    if (prototype.isValid() && !prototype.isNull() && !prototype.isUndefined())
        return prototype.isQObject() ? prototype.toQObject() : nullptr;
    QEL_LOG(qel::log::Warning, "reportScript", "Value is not a QObject: %s", qPrintable(value.toString()));
    return nullptr;
}

QScriptValue valueOf(QScriptEngine *engine, const Element::Handle &element)
{
    return element ? element->getScriptValue(engine) : engine->nullValue();
}

QScriptValue elementById(QScriptEngine *engine, const ElementSet &elements, const QString &id)
{
    // An empty id gives undefined, an unmatched one null, so scripts can tell them apart.
    if (id.isEmpty())
        return engine->undefinedValue();
    for (const auto &element : elements) {
        if (element->getId() == id)
            return valueOf(engine, element);
    }
    return engine->nullValue();
}

QScriptValue sectionById(QScriptEngine *engine, const ElementSet &elements, const QString &id)
{
    if (id.isEmpty())
        return engine->nullValue();
    for (const auto &element : elements) {
        // The first element with the id decides: if it is no group, the result is null even when a
        // later group shares the id.
        if (element->getId() == id)
            return element->isGroup() ? valueOf(engine, element) : engine->nullValue();
    }
    return engine->nullValue();
}

QScriptValue elementArray(QScriptEngine *engine, const ElementSet &elements)
{
    QScriptValue array = engine->newArray(uint(elements.size()));
    quint32 index = 0;
    for (const auto &element : elements)
        array.setProperty(index++, valueOf(engine, element));
    return array;
}

void setProperty(QScriptValue object, const char *name, const QScriptValue &value)
{
    // The by-value parameter still refers to the caller's script object, so the change is seen
    // there; an existing property keeps its flags.
    object.setProperty(QLatin1String(name), value, QScriptValue::KeepExistingFlags);
}

} // namespace scriptvalues
} // namespace report
} // namespace diagram
} // namespace qel
