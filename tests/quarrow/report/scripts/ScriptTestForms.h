#pragma once

#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/form/Form.h"

#include <QTextDocument>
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

/// The plain text of the first text element "out" of the form's pages; empty without one.
inline QString outText(qel::diagram::report::Form *form)
{
    for (const auto &page : form->getPages()) {
        if (auto *text = dynamic_cast<qel::diagram::report::ElementText *>(page->findElement(QStringLiteral("out")).get()))
            return text->getDocument()->toPlainText();
    }
    return QString();
}

/// Runs a form of that body plus a page with the text element "out" and the form script
/// code (which writes its answer with out.setText); gives the plain text of "out".
inline QString runForOut(const QString &body, const QString &code)
{
    qel::diagram::report::Form::Handle form = formFrom(
        body + QStringLiteral("<page><text id=\"out\"></text></page>") +
        script(QStringLiteral("var out; for (var i = 0; i < this.getPageCount(); ++i)"
                              "  out = out || this.getPage(i).getElementById('out');") + code));
    if (!form)
        return QStringLiteral("(form not read)");
    form->executeScripts();
    for (const auto &page : form->getPages()) {
        auto *text = dynamic_cast<qel::diagram::report::ElementText *>(page->findElement(QStringLiteral("out")).get());
        if (text)
            return text->getDocument()->toPlainText();
    }
    return QString();
}

} // namespace scripttests
