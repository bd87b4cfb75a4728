/*
 * Lets report scripts create, copy, fill and query pages. Scripts reach the native Page through
 * its script value, whose slots forward to getObject(). Creating and cloning first ask the
 * engine's ScriptRun, if there is one, whether the run may make another object. add() keeps two
 * sides in step: the native page's element list and the script properties that link page and
 * element.
 */
#include "quarrow/report/scripts/ScriptPage.h"

#include "kernel/util/Logger.h"
#include "quarrow/report/scripts/ScriptElement.h"
#include "quarrow/report/scripts/ScriptRun.h"
#include "quarrow/report/scripts/ScriptValues.h"

#include <QColor>
#include <QScriptContext>
#include <QScriptEngine>

namespace qel {
namespace diagram {
namespace report {

ScriptPage::ScriptPage(Page *page) : ScriptObject<Page>(page)
{
}

void ScriptPage::registerScript(QScriptEngine *engine)
{
    QScriptValue constructor = engine->newQMetaObject(&staticMetaObject, engine->newFunction(&ScriptPage::construct));
    engine->globalObject().setProperty(QStringLiteral("ScriptPage"), constructor, QScriptValue::KeepExistingFlags);
}

QScriptValue ScriptPage::construct(QScriptContext *context, QScriptEngine *engine)
{
    // Without `new` there is no object to set up, so the script gets null and a warning is logged.
    if (!context->isCalledAsConstructor()) {
        QEL_LOG(qel::log::Warning, "reportScript", "ScriptPage ctor not called as constructor!");
        return engine->nullValue();
    }
    // Past the run's cap: the inert object `new` made (see ElementFactory::constructor).
    ScriptRun *run = ScriptRun::of(engine);
    if (run && !run->mayCreate("page"))
        return context->thisObject();
    // Each size falls back by itself: new ScriptPage(100) gives a page of 100 x 297.
    const float width = context->argumentCount() >= 1 ? float(context->argument(0).toNumber()) : 210.0f;
    const float height = context->argumentCount() >= 2 ? float(context->argument(1).toNumber()) : 297.0f;
    Page::Handle page(new Page(width, height));
    return page->getScriptValue(engine);
}

QScriptValue ScriptPage::clone()
{
    // Asked before the copy is made, so a refused clone costs nothing; without a ScriptRun there
    // is no cap.
    ScriptRun *run = ScriptRun::of(engine());
    if (run && !run->mayCreate("page"))
        return engine()->nullValue();
    Page::Handle copy(getObject()->clone());
    QScriptValue value = copy->getScriptValue(engine());
    // Script properties are set on the script value, so "parent" is carried over by hand.
    scriptvalues::setProperty(value, "parent", getObject()->getScriptValue(engine()).property(QStringLiteral("parent")));
    return value;
}

void ScriptPage::add(const QScriptValue &element)
{
    // Null for a value that wraps no element; such a call is ignored without an error.
    auto *wrapper = qobject_cast<ScriptElement *>(scriptvalues::wrapperOf(element));
    if (!wrapper)
        return;
    Element *object = wrapper->getObject();
    getObject()->addElement(object);
    QScriptValue self = getObject()->getScriptValue(engine());
    QScriptValue value = object->getScriptValue(engine());
    scriptvalues::setProperty(value, "parent", self);
    scriptvalues::setProperty(value, "page", self);
    const QString id = object->getId();
    // The lookup follows the prototype chain too, so an element with the id "clone" does not hide
    // the method, and of two elements with the id "total" the first keeps the name. Both are still
    // on the page.
    if (!id.isEmpty() && !self.property(id).isValid())
        self.setProperty(id, value, QScriptValue::KeepExistingFlags);
}

void ScriptPage::remove(const QScriptValue &element)
{
    // As in add(), a value that is no element is ignored.
    auto *wrapper = qobject_cast<ScriptElement *>(scriptvalues::wrapperOf(element));
    if (wrapper)
        getObject()->removeElement(wrapper->getObject());
}

QScriptValue ScriptPage::getElementById(const QString &id)
{
    // Searches the native element list, so an element whose id was not made a property can be
    // found here.
    return scriptvalues::elementById(engine(), getObject()->getElements(), id);
}

QScriptValue ScriptPage::getSectionById(const QString &id)
{
    return scriptvalues::sectionById(engine(), getObject()->getElements(), id);
}

QScriptValue ScriptPage::getElements()
{
    return scriptvalues::elementArray(engine(), getObject()->getElements());
}

float ScriptPage::pageWidth()
{
    return getObject()->getPageWidth();
}

float ScriptPage::pageHeight()
{
    return getObject()->getPageHeight();
}

void ScriptPage::setBackground(const QString &colorName)
{
    // A name QColor cannot read leaves the present background as it is, where an invalid QColor
    // would otherwise be set.
    if (QColor::isValidColor(colorName))
        getObject()->setBackgroundColor(QColor(colorName));
}

} // namespace report
} // namespace diagram
} // namespace qel
