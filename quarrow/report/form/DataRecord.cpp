/*
 * Gives report records and record lists their shared defaults: script wrappers, a field lookup
 * that finds nothing, and a current record fetched on first demand.
 */
#include "quarrow/report/form/DataRecord.h"
#include "quarrow/report/scripts/ScriptDataRecord.h"

#include "kernel/util/Logger.h"

namespace qel {
namespace diagram {
namespace report {

DataRecord::DataRecord() = default;
QObject *DataRecord::createScriptObject()
{
    return new ScriptDataRecord(this);
}

QObject *DataRecords::createScriptObject()
{
    return new ScriptDataRecords(this);
}

DataRecord::~DataRecord() = default;

unsigned DataRecord::getFieldIndex(const QString &) const
{
    QEL_LOG(qel::log::Warning, "report", "Method 'getFieldIndex' is not imeplemented for this type of record");
    // getValue(field) passes this on as an index; it lies beyond a usable count, so the lookup by
    // name ends in an invalid value.
    return NoField;
}

DataRecords::DataRecords() = default;

DataRecords::DataRecords(const DataRecords &other)
    : VyrMemoryManaged<DataRecords>(other), ScriptableObject(other), mp_Current(other.mp_Current)
{
}

DataRecords &DataRecords::operator=(const DataRecords &other)
{
    ScriptableObject::operator=(other);
    mp_Current = other.mp_Current;
    return *this;
}

DataRecords::~DataRecords() = default;

DataRecord *DataRecords::getCurrent()
{
    // The answer is null while hasNext is false, and the next call then asks again.
    if (!mp_Current && hasNext())
        mp_Current = getNext();
    return mp_Current;
}

} // namespace report
} // namespace diagram
} // namespace qel
