/*
 * Holds an object's scripts and runs them with the object's engine value as "this". A run pushes a
 * script context, lets the children run inside it, evaluates the object's own scripts whose level
 * matches, and pops the context again. Saving walks the same list and reports each script's place
 * to the visitor.
 */
#include "quarrow/report/scripts/Scriptable.h"

#include "quarrow/report/xml/Visitor.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QXmlStreamWriter>

namespace qel {
namespace diagram {
namespace report {

Scriptable::Scriptable() = default;

Scriptable::Scriptable(const Scriptable &other) : ScriptableObject(other)
{
    for (const auto &script : other.m_Scripts)
        m_Scripts.emplace_back(script->clone());
}

Scriptable &Scriptable::operator=(const Scriptable &other)
{
    ScriptableObject::operator=(other);
    m_Scripts = other.m_Scripts;
    return *this;
}

Scriptable::~Scriptable() = default;

void Scriptable::addScript(Script *script)
{
    if (script)
        m_Scripts.emplace_back(script);
}

void Scriptable::clearScripts()
{
    m_Scripts.clear();
}

void Scriptable::executeScripts(QScriptEngine *engine, int level)
{
    if (!engine)
        return;
    QScriptValue self = getScriptValue(engine);
    QScriptContext *context = engine->pushContext();
    context->setThisObject(self);
    QScriptContext *parent = context->parentContext();
    if (!self.property(QStringLiteral("parent")).isValid() && parent)
        self.setProperty(QStringLiteral("parent"), parent->thisObject(), QScriptValue::KeepExistingFlags);
    // Runs while this object's context is still pushed, so a child that calls executeScripts in
    // turn finds this object as the "this" of its parent context and can take it as its "parent".
    callChildScripts(engine, level);
    // A copy: a script may add scripts to its own object.
    const ScriptList scripts = m_Scripts;
    for (const auto &script : scripts) {
        // Levels are bit masks: a requested level of 3 runs scripts of level 1, 2 or 3, but not 4.
        if (script->getExecuteLevel() & level)
            script->eval(engine);
    }
    engine->popContext();
}

void Scriptable::callChildScripts(QScriptEngine *, int)
{
}

bool Scriptable::saveScripts(QXmlStreamWriter &writer, SaveVisitor *visitor) const
{
    QIODevice *device = writer.device();
    for (const auto &script : m_Scripts) {
        const qint64 start = device ? device->pos() : 0;
        if (!script->save(writer))
            return false;
        if (visitor)
            visitor->informSaved(script.get(), start, device ? device->pos() : 0);
    }
    return true;
}

} // namespace report
} // namespace diagram
} // namespace qel
