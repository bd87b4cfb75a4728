/*
 * Answers script calls on a data record and on its list of detail records by forwarding to the
 * wrapped object and turning the answer into a value of the calling engine. A record hands out its
 * detail list and the list hands out records, so a script can walk down nested data.
 */
#include "quarrow/report/scripts/ScriptDataRecord.h"

#include <QScriptEngine>

namespace qel {
namespace diagram {
namespace report {

namespace {

QScriptValue recordValue(QScriptEngine *engine, ScriptableObject *object)
{
    return object ? object->getScriptValue(engine) : engine->nullValue();
}

} // namespace

ScriptDataRecord::ScriptDataRecord(DataRecord *record) : ScriptObject<DataRecord>(record)
{
}

unsigned ScriptDataRecord::getCount()
{
    return getObject()->getCount();
}

QScriptValue ScriptDataRecord::getValue(const QScriptValue &field)
{
    QVariant value;
    if (field.isNumber()) {
        const double index = field.toNumber();
        // The range is tested on the double, before the cast, because casting a negative or too
        // large double to unsigned is undefined. NaN fails the test as well, and 1.7 is cut to
        // field 1.
        if (index >= 0 && index < double(getObject()->getCount()))
            value = getObject()->getValue(unsigned(index));
    } else {
        value = getObject()->getValue(field.toString());
    }
    if (!value.isValid())
        return engine()->undefinedValue();
    QScriptValue result = engine()->toScriptValue(value);
    return result.isValid() ? result : engine()->undefinedValue();
}

bool ScriptDataRecord::hasDetailRecords()
{
    return getObject()->hasDetailRecords();
}

QScriptValue ScriptDataRecord::getDetailRecords()
{
    DataRecords *records = getObject()->getDetailRecords();
    return records ? records->getScriptValue(engine()) : engine()->undefinedValue();
}

ScriptDataRecords::ScriptDataRecords(DataRecords *records) : ScriptObject<DataRecords>(records)
{
}

bool ScriptDataRecords::hasNext()
{
    return getObject()->hasNext();
}

QScriptValue ScriptDataRecords::getNext()
{
    // Asked first so that the list's getNext() is not called once the list is at its end.
    if (!getObject()->hasNext())
        return engine()->nullValue();
    return recordValue(engine(), getObject()->getNext());
}

QScriptValue ScriptDataRecords::getCurrent()
{
    return recordValue(engine(), getObject()->getCurrent());
}

} // namespace report
} // namespace diagram
} // namespace qel
