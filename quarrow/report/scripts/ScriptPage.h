#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/form/Page.h"
#include "quarrow/report/scripts/Scriptable.h"

#include <QScriptValue>
#include <QScriptable>

class QScriptContext;
class QScriptEngine;

namespace qel {
namespace diagram {
namespace report {

/// A page as scripts see it (the "this" of page scripts). Owner: the run's engine.
class QUARROW_EXPORT ScriptPage : public ScriptObject<Page>, public QScriptable
{
    Q_OBJECT
public:
    explicit ScriptPage(Page *page);

    /// Installs the global constructor "ScriptPage" (new ScriptPage(width, height), 210 x
    /// 297 mm by default).
    static void registerScript(QScriptEngine *engine);

public slots:
    /// A copy in no form, with this page's "parent"; null past the run's object cap.
    QScriptValue clone();
    /// Adds an element value; it gets "parent" and "page", the page a property named
    /// after the element's id unless that name resolves already.
    void add(const QScriptValue &element);
    void remove(const QScriptValue &element);
    QScriptValue getElementById(const QString &id);
    /// The group of that id; null when there is none.
    QScriptValue getSectionById(const QString &id);
    QScriptValue getElements();
    float pageWidth();
    float pageHeight();
    void setBackground(const QString &colorName);

private:
    static QScriptValue construct(QScriptContext *context, QScriptEngine *engine);
};

} // namespace report
} // namespace diagram
} // namespace qel
