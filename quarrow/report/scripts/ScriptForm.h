#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/Scriptable.h"

#include <QScriptValue>
#include <QScriptable>

namespace qel {
namespace diagram {
namespace report {

/// A form as scripts see it (the "this" of form scripts). Owner: the run's engine.
class QUARROW_EXPORT ScriptForm : public ScriptObject<Form>, public QScriptable
{
    Q_OBJECT
public:
    explicit ScriptForm(Form *form);

public slots:
    /// Appends a page value the form does not hold yet and runs its after-add scripts at
    /// once, nested at most ScriptRun::MaxAddDepth deep.
    void add(const QScriptValue &page);
    void remove(const QScriptValue &page);
    int getPageCount();
    /// Undefined outside 0..count-1.
    QScriptValue getPage(int index);
    QScriptValue dataRecord();
    QScriptValue defaults();
};

} // namespace report
} // namespace diagram
} // namespace qel
