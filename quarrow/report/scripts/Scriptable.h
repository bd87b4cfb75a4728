#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrPointer.h"
#include "quarrow/report/scripts/Script.h"
#include "quarrow/report/scripts/ScriptableObject.h"

#include <vector>

class QScriptEngine;
class QXmlStreamWriter;

namespace qel {
namespace diagram {
namespace report {

class SaveVisitor;

/// Base of the report objects that carry scripts (form, page, defaults): the list of
/// their scripts in document order and the run of them.
class QUARROW_EXPORT Scriptable : public ScriptableObject
{
public:
    using ScriptList = std::vector<qel::util::VyrPointer<Script>>;

    Scriptable();
    /// Clones every script.
    Scriptable(const Scriptable &other);
    /// Shares the same script objects.
    Scriptable &operator=(const Scriptable &other);
    ~Scriptable() override;

    /// Appends the script (the list takes a reference); null is ignored.
    void addScript(Script *script);
    const ScriptList &getScripts() const { return m_Scripts; }
    /// Drops every script.
    void clearScripts();

    /// Runs the children's scripts (callChildScripts), then this object's scripts whose
    /// level shares a bit with the requested one, in a script context whose "this" is the
    /// object's value; the object gets a "parent" property from the calling context.
    void executeScripts(QScriptEngine *engine, int level);

protected:
    /// Runs the scripts of the object's children; the base has none.
    virtual void callChildScripts(QScriptEngine *engine, int level);
    /// Writes the scripts in order, telling the visitor of each; false at the first
    /// failure.
    bool saveScripts(QXmlStreamWriter &writer, SaveVisitor *visitor) const;

private:
    ScriptList m_Scripts;
};

/// Base of the wrapper classes that stand for a report object in scripts: the wrapper
/// keeps its object alive. The concrete wrappers add QScriptable and their slots.
template <class T>
class ScriptObject : public QObject
{
public:
    explicit ScriptObject(T *object) : QObject(nullptr), m_Object(object) {}
    T *getObject() const { return m_Object.get(); }

private:
    qel::util::VyrPointer<T> m_Object;
};

} // namespace report
} // namespace diagram
} // namespace qel
