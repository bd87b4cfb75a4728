#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/form/Defaults.h"
#include "quarrow/report/scripts/Scriptable.h"

#include <QScriptValue>
#include <QScriptable>

namespace qel {
namespace diagram {
namespace report {

/// The form's defaults block as scripts see it: template elements fetched by id.
class QUARROW_EXPORT ScriptDefaults : public ScriptObject<Defaults>, public QScriptable
{
    Q_OBJECT
public:
    explicit ScriptDefaults(Defaults *defaults);

public slots:
    QScriptValue getElementById(const QString &id);
    /// The group of that id; null when there is none.
    QScriptValue getSectionById(const QString &id);
    QScriptValue getElements();
};

} // namespace report
} // namespace diagram
} // namespace qel
