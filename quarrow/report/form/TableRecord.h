#pragma once

#include "quarrow/QuarrowExport.h"
#include "quarrow/report/form/DataRecord.h"

#include "kernel/util/VyrPointer.h"

#include <QStringList>
#include <QVariantList>

#include <vector>

namespace qel {
namespace diagram {
namespace report {

class TableRecords;

/// A record of named values with, optionally, a list of detail records: the records the
/// program hands a form's scripts (the collision results, see CollisionRecord).
class QUARROW_EXPORT TableRecord : public DataRecord
{
public:
    /// Values beyond the names are not kept; names without a value read as invalid.
    TableRecord(const QStringList &fields, const QVariantList &values);
    ~TableRecord() override;

    unsigned getCount() const override;
    QVariant getValue(unsigned index) const override;
    using DataRecord::getValue;
    bool hasDetailRecords() const override;
    DataRecords *getDetailRecords() const override;
    unsigned getFieldIndex(const QString &field) const override;

    /// Holds a reference to the list.
    void setDetailRecords(TableRecords *records);

private:
    QStringList m_Fields;
    QVariantList m_Values;
    qel::util::VyrPointer<TableRecords> m_Details;
};

/// Records walked forward once, in the order they were appended.
class QUARROW_EXPORT TableRecords : public DataRecords
{
public:
    TableRecords();
    ~TableRecords() override;

    /// Holds a reference to the record.
    void append(TableRecord *record);
    size_t size() const { return m_Records.size(); }

    bool hasNext() const override;
    DataRecord *getNext() override;

private:
    std::vector<qel::util::VyrPointer<TableRecord>> m_Records;
    size_t m_Next = 0;
};

} // namespace report
} // namespace diagram
} // namespace qel
