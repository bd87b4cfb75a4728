#pragma once

#include "kernel/util/VyrPointer.h"
#include "quarrow/report/form/DataRecord.h"
#include "quarrow/report/scripts/ScriptChannel.h"

#include <QHash>

namespace qel {
namespace diagram {
namespace report {
namespace remote {

/// The program's answer to one record call (scriptchannel::RecordCall): asked on standard
/// output, read from standard input. Empty once the program no longer answers.
QByteArray ask(scriptchannel::RecordCall call, quint32 object, const QByteArray &argument = QByteArray());

/// Keeps standard output for the parts alone: what anything else in the process writes
/// there goes to standard error from now on. False when that fails.
bool useChannel();

/// Writes a part whole to standard output; false once that fails. Log records, record
/// calls and the form share it, one part at a time.
bool send(const QByteArray &part);

/// Reads exactly count bytes from standard input; false when it ends before.
bool readExactly(qint64 count, QByteArray *bytes);

/// The form's data record as the program holds it, asked call by call: the scripts see
/// the values, field names and detail records that the program's record gives, and walk
/// its lists there. Records and lists are made once per number, so a script meets the
/// same object again as it would in the program.
class Objects
{
public:
    DataRecord *record(quint32 id);
    DataRecords *list(quint32 id);

private:
    QHash<quint32, qel::util::VyrPointer<DataRecord>> m_Records;
    QHash<quint32, qel::util::VyrPointer<DataRecords>> m_Lists;
};

class Record : public DataRecord
{
public:
    Record(Objects *objects, quint32 id) : mp_Objects(objects), m_Id(id) {}
    unsigned getCount() const override;
    QVariant getValue(unsigned index) const override;
    using DataRecord::getValue;
    unsigned getFieldIndex(const QString &field) const override;
    bool hasDetailRecords() const override;
    DataRecords *getDetailRecords() const override;

private:
    Objects *mp_Objects;
    quint32 m_Id;
};

class Records : public DataRecords
{
public:
    Records(Objects *objects, quint32 id) : mp_Objects(objects), m_Id(id) {}
    bool hasNext() const override;
    DataRecord *getNext() override;
    DataRecord *getCurrent() override;

private:
    Objects *mp_Objects;
    quint32 m_Id;
};

} // namespace remote
} // namespace report
} // namespace diagram
} // namespace qel
