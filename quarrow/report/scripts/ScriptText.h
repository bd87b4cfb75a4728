#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/scripts/ScriptElement.h"

namespace qel {
namespace diagram {
namespace report {

class ElementText;

/// A text element as scripts see it: the element slots and its text as HTML.
class QUARROW_EXPORT ScriptText : public ScriptElement
{
    Q_OBJECT
public:
    explicit ScriptText(ElementText *text);

public slots:
    void setText(const QString &text);
    /// The document's HTML without a character-set declaration.
    QString getText();
    /// Replaces every occurrence inside the HTML (case-sensitive); numbers in their
    /// string form.
    void replace(const QString &search, const QScriptValue &value);

private:
    ElementText *mp_Text;
};

} // namespace report
} // namespace diagram
} // namespace qel
