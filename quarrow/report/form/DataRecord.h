#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrMemoryManaged.h"
#include "quarrow/report/scripts/ScriptableObject.h"

#include <QString>
#include <QVariant>

namespace qel {
namespace diagram {
namespace report {

class DataRecords;

/// The tabular data a form's scripts read: a record of values by index or field name and,
/// optionally, detail records. A caller gives a form its record (Form::setDataRecord);
/// forms without one read the record provider's (Form::setRecordProvider; the diagram
/// module's is the collision results, TableRecord over CollisionRecord).
class QUARROW_EXPORT DataRecord : public qel::util::VyrMemoryManaged<DataRecord>, public ScriptableObject
{
public:
    static constexpr unsigned NoField = 0xFFFFFFFFu;

    DataRecord();
    ~DataRecord() override;

    QObject *createScriptObject() override;
    virtual unsigned getCount() const = 0;
    /// An invalid value for an index at or beyond the count.
    virtual QVariant getValue(unsigned index) const = 0;
    virtual bool hasDetailRecords() const { return false; }
    virtual DataRecords *getDetailRecords() const { return nullptr; }
    /// Logs that the record has no field names and answers NoField.
    virtual unsigned getFieldIndex(const QString &field) const;

    QVariant getValue(const QString &field) const { return getValue(getFieldIndex(field)); }
};

/// A list of records walked forward; the current record is not counted (its owner keeps
/// it).
class QUARROW_EXPORT DataRecords : public qel::util::VyrMemoryManaged<DataRecords>, public ScriptableObject
{
public:
    DataRecords();
    DataRecords(const DataRecords &other);
    DataRecords &operator=(const DataRecords &other);
    ~DataRecords() override;

    QObject *createScriptObject() override;
    virtual bool hasNext() const = 0;
    /// Advances to the next record.
    virtual DataRecord *getNext() = 0;
    /// The current record; the first one is taken on the first call when there is one.
    virtual DataRecord *getCurrent();

private:
    DataRecord *mp_Current = nullptr;
};

} // namespace report
} // namespace diagram
} // namespace qel
