/*
 * Passes a script's text calls on to the wrapped text element, with replacement built from reading
 * the HTML, editing it and setting it again.
 */
#include "quarrow/report/scripts/ScriptText.h"

#include "quarrow/report/elements/ElementText.h"

#include <QTextDocument>

namespace qel {
namespace diagram {
namespace report {

ScriptText::ScriptText(ElementText *text) : ScriptElement(text), mp_Text(text)
{
}

void ScriptText::setText(const QString &text)
{
    mp_Text->setText(text);
}

QString ScriptText::getText()
{
    return mp_Text->getDocument()->toHtml(QByteArray());
}

void ScriptText::replace(const QString &search, const QScriptValue &value)
{
    QString html = getText();
    // The search covers tags and attributes too, and the value goes in unescaped.
    html.replace(search, value.toString(), Qt::CaseSensitive);
    mp_Text->setText(html);
}

} // namespace report
} // namespace diagram
} // namespace qel
