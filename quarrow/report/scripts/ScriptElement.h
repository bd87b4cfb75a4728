#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"
#include "quarrow/report/scripts/Scriptable.h"

#include <QScriptValue>
#include <QScriptable>

namespace qel {
namespace diagram {
namespace report {

/// An element as scripts see it (every kind but text and diagram). Owner: the run's
/// engine; thread: the run's.
class QUARROW_EXPORT ScriptElement : public ScriptObject<Element>, public QScriptable
{
    Q_OBJECT
public:
    explicit ScriptElement(Element *element);

public slots:
    /// A copy not added anywhere; null past the run's object cap.
    QScriptValue clone();
    QString id();
    float x();
    float y();
    float width();
    float height();
    /// y + height, where a script places the next section.
    float bottom();
    void setX(float x);
    void setY(float y);
    void setWidth(float width);
    void setHeight(float height);
    void setVisible(bool visible = true);
    /// On groups: the element of that id (ElementGroup::findElement); undefined for an
    /// empty id, null when none matches or the element is no group.
    QScriptValue getElementById(const QString &id);
};

} // namespace report
} // namespace diagram
} // namespace qel
