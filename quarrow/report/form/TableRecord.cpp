/*
 * Keeps named values in two parallel lists and gives access to detail records through
 * reference-holding pointers. getFieldIndex turns a name into the position getValue takes, and
 * setDetailRecords attaches the list a caller then walks with hasNext and getNext.
 */
#include "quarrow/report/form/TableRecord.h"

namespace qel {
namespace diagram {
namespace report {

TableRecord::TableRecord(const QStringList &fields, const QVariantList &values)
    : m_Fields(fields), m_Values(values.mid(0, fields.size()))
{
}

TableRecord::~TableRecord() = default;

unsigned TableRecord::getCount() const
{
    return unsigned(m_Fields.size());
}

QVariant TableRecord::getValue(unsigned index) const
{
    // With 3 names and 2 values getCount gives 3, and getValue(2) gives an invalid QVariant
    // instead of reading past the list.
    return index < unsigned(m_Values.size()) ? m_Values.at(int(index)) : QVariant();
}

bool TableRecord::hasDetailRecords() const
{
    return m_Details.valid();
}

DataRecords *TableRecord::getDetailRecords() const
{
    return m_Details.get();
}

unsigned TableRecord::getFieldIndex(const QString &field) const
{
    const int index = m_Fields.indexOf(field);
    return index < 0 ? NoField : unsigned(index);
}

void TableRecord::setDetailRecords(TableRecords *records)
{
    m_Details = records;
}

TableRecords::TableRecords() = default;

TableRecords::~TableRecords() = default;

void TableRecords::append(TableRecord *record)
{
    if (record)
        m_Records.emplace_back(record);
}

bool TableRecords::hasNext() const
{
    return m_Next < m_Records.size();
}

DataRecord *TableRecords::getNext()
{
    return hasNext() ? m_Records[m_Next++].get() : nullptr;
}

} // namespace report
} // namespace diagram
} // namespace qel
