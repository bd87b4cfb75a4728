#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/form/DataRecord.h"
#include "quarrow/report/scripts/Scriptable.h"

#include <QScriptValue>
#include <QScriptable>

namespace qel {
namespace diagram {
namespace report {

/// A data record as scripts see it.
class QUARROW_EXPORT ScriptDataRecord : public ScriptObject<DataRecord>, public QScriptable
{
    Q_OBJECT
public:
    explicit ScriptDataRecord(DataRecord *record);

public slots:
    unsigned getCount();
    /// A number selects the field by index, anything else by name; undefined for a
    /// missing field or a value scripts cannot hold.
    QScriptValue getValue(const QScriptValue &field);
    bool hasDetailRecords();
    /// Undefined when there are none.
    QScriptValue getDetailRecords();
};

/// A list of detail records as scripts see it, walked forward.
class QUARROW_EXPORT ScriptDataRecords : public ScriptObject<DataRecords>, public QScriptable
{
    Q_OBJECT
public:
    explicit ScriptDataRecords(DataRecords *records);

public slots:
    bool hasNext();
    /// The next record; null at the end.
    QScriptValue getNext();
    QScriptValue getCurrent();
};

} // namespace report
} // namespace diagram
} // namespace qel
