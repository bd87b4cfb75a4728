#pragma once

#include "quarrow/report/form/Form.h"

#include <QScriptEngine>
#include <QString>
#include <QStringList>

namespace scripttests {

/// A form read from report XML; the test fails on a parse error.
inline qel::diagram::report::Form::Handle formFrom(const QString &body)
{
    qel::diagram::report::Form::Handle form(new qel::diagram::report::Form());
    const bool loaded = form->load(QStringLiteral("<form version=\"0.1\">") + body + QStringLiteral("</form>"));
    return loaded ? form : qel::diagram::report::Form::Handle();
}

/// "<script execute=…>code</script>" with the code as CDATA.
inline QString script(const QString &code, const QString &level = QStringLiteral("afterLoad"))
{
    return QStringLiteral("<script execute=\"%1\"><![CDATA[%2]]></script>").arg(level, code);
}

/// Runs the form's scripts; "trace" (a global array the scripts push to) comes back
/// through the form's "trace" property, which form scripts set at their end.
inline QStringList traceOf(qel::diagram::report::Form *form, QScriptEngine *engine)
{
    return form->getScriptValue(engine).property(QStringLiteral("trace")).toVariant().toStringList();
}

} // namespace scripttests
