/*
 * Gives scripts access to one report element. Geometry and visibility go straight to the wrapped
 * element, so a script's change is made on the element itself and not on a copy. Cloning and
 * lookup by id go through scriptvalues, which turns the element found into a script value.
 */
#include "quarrow/report/scripts/ScriptElement.h"

#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/scripts/ScriptRun.h"
#include "quarrow/report/scripts/ScriptValues.h"

#include <QScriptEngine>

namespace qel {
namespace diagram {
namespace report {

ScriptElement::ScriptElement(Element *element) : ScriptObject<Element>(element)
{
}

QScriptValue ScriptElement::clone()
{
    ScriptRun *run = ScriptRun::of(engine());
    // Asked before the copy is made, so a refusal leaves no element behind. An engine without a
    // run has no cap here.
    if (run && !run->mayCreate("element"))
        return engine()->nullValue();
    return scriptvalues::valueOf(engine(), Element::Handle(getObject()->clone()));
}

QString ScriptElement::id()
{
    return getObject()->getId();
}

float ScriptElement::x()
{
    return getObject()->getX();
}

float ScriptElement::y()
{
    return getObject()->getY();
}

float ScriptElement::width()
{
    return getObject()->getWidth();
}

float ScriptElement::height()
{
    return getObject()->getHeight();
}

float ScriptElement::bottom()
{
    return getObject()->getY() + getObject()->getHeight();
}

void ScriptElement::setX(float x)
{
    getObject()->setX(x);
}

void ScriptElement::setY(float y)
{
    getObject()->setY(y);
}

void ScriptElement::setWidth(float width)
{
    getObject()->setWidth(width);
}

void ScriptElement::setHeight(float height)
{
    getObject()->setHeight(height);
}

void ScriptElement::setVisible(bool visible)
{
    getObject()->setVisible(visible);
}

QScriptValue ScriptElement::getElementById(const QString &id)
{
    if (id.isEmpty())
        return engine()->undefinedValue();
    // Groups share this wrapper with plain elements, so the kind is found out at run time; on any
    // other element the cast gives a null pointer.
    auto *group = dynamic_cast<ElementGroup *>(getObject());
    return group ? scriptvalues::valueOf(engine(), group->findElement(id)) : engine()->nullValue();
}

} // namespace report
} // namespace diagram
} // namespace qel
