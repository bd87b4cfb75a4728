/*
 * Maps XML tags to creator functions and builds elements from them, for form readers and for
 * scripts. The script side works backwards from a class: learnScriptClasses makes one sample of
 * each registered kind and records which tag its meta object leads to. registerScriptConstructors
 * then installs a global constructor for each recorded class, and constructor uses the meta object
 * of the called value to find the tag and create the element.
 */
#include "quarrow/report/elements/ElementFactory.h"

#include "kernel/util/Logger.h"

#include "quarrow/report/elements/Element.h"
#include "quarrow/report/scripts/ScriptRun.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QXmlStreamReader>

namespace qel {
namespace diagram {
namespace report {

ElementFactory *ElementFactory::getInstance()
{
    // Made on first use, also from the static registrations; never destroyed.
    static ElementFactory *instance = new ElementFactory();
    return instance;
}

bool ElementFactory::registerElement(const QString &tag, Creator creator)
{
    if (m_Creators.contains(tag)) {
        QEL_LOG(qel::log::Error, "report", "Element::registerElement  tag %s already registered!", qPrintable(tag));
        return false;
    }
    m_Creators.insert(tag, creator);
    return true;
}

Element *ElementFactory::createElement(const QXmlStreamReader &reader) const
{
    const auto found = m_Creators.constFind(reader.name().toString());
    // The map holds function pointers, so the second pair of parentheses calls the creator found.
    return found == m_Creators.constEnd() ? nullptr : found.value()();
}

Element *ElementFactory::createElement(const QString &tag) const
{
    const auto found = m_Creators.constFind(tag);
    return found == m_Creators.constEnd() ? nullptr : found.value()();
}

QStringList ElementFactory::getTags() const
{
    return m_Creators.keys();
}

void ElementFactory::learnScriptClasses()
{
    if (m_ScriptClassesKnown)
        return;
    // Learning happens once, so a tag registered after this point gets no script class.
    m_ScriptClassesKnown = true;
    for (auto it = m_Creators.constBegin(); it != m_Creators.constEnd(); ++it) {
        // The handle owns the sample, which is needed only to ask for its meta object and goes
        // away at the end of the pass.
        Element::Handle element(it.value()());
        if (!element)
            continue;
        const QMetaObject *metaObject = element->getScriptMetaObject();
        element->deleteScriptObject();
        // Tags come in ascending order and insert replaces an earlier entry, so for a shared class
        // "triangle" overwrites "rect".
        if (metaObject)
            m_ScriptClasses.insert(metaObject, it.key());
    }
}

QString ElementFactory::getScriptTag(const QMetaObject *metaObject)
{
    learnScriptClasses();
    return m_ScriptClasses.value(metaObject);
}

void ElementFactory::registerScriptConstructors(QScriptEngine *engine)
{
    learnScriptClasses();
    // All classes share this one native function, which tells them apart by the value it was
    // called on.
    QScriptValue function = engine->newFunction(&ElementFactory::constructor, 0);
    for (auto it = m_ScriptClasses.constBegin(); it != m_ScriptClasses.constEnd(); ++it) {
        const QString className = QString::fromLatin1(it.key()->className());
        QScriptValue value = engine->newQMetaObject(it.key(), function);
        value.setProperty(QStringLiteral("className"), className, QScriptValue::KeepExistingFlags);
        // Scripts see the class name without namespaces: "a::b::ScriptText" is installed as
        // "ScriptText".
        engine->globalObject().setProperty(className.section(QStringLiteral("::"), -1), value,
                                           QScriptValue::KeepExistingFlags);
    }
}

QScriptValue ElementFactory::constructor(QScriptContext *context, QScriptEngine *engine)
{
    if (!context->isCalledAsConstructor()) {
        QEL_LOG(qel::log::Warning, "report", "ctor not called as constructor!");
        return engine->nullValue();
    }
    const QScriptValue callee = context->callee();
    // The class is read from the called value, so only the meta object values installed by
    // registerScriptConstructors lead to a tag.
    if (!callee.isQMetaObject())
        return engine->nullValue();
    const QMetaObject *metaObject = callee.toQMetaObject();
    ElementFactory *factory = getInstance();
    const QString tag = factory->getScriptTag(metaObject);
    if (tag.isEmpty()) {
        QEL_LOG(qel::log::Warning, "report", "MetaObject for class %s not registered!", metaObject->className());
        return engine->nullValue();
    }
    // Past the run's cap the script gets the plain object `new` made: nothing a page takes,
    // and no allocation of ours. (Qt Script crashes when a native constructor called with
    // `new` returns null or undefined.)
    ScriptRun *run = ScriptRun::of(engine);
    // The cap is checked before createElement, so a refused call allocates no element.
    if (run && !run->mayCreate("element"))
        return context->thisObject();
    Element::Handle element(factory->createElement(tag));
    return element ? element->getScriptValue(engine) : engine->nullValue();
}

} // namespace report
} // namespace diagram
} // namespace qel
