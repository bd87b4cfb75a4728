#pragma once

#include "quarrow/QuarrowExport.h"

#include <QObject>
#include <QPointer>
#include <QScriptValue>

class QScriptEngine;
struct QMetaObject;

namespace qel {
namespace diagram {
namespace report {

/// Base of every report object that scripts can see: it keeps the wrapper object that
/// stands for it in scripts and that wrapper's engine value, both made on first need.
///
/// Each kind says which wrapper it has in createScriptObject (null: scripts cannot see
/// it). The wrappers themselves belong to the scripting part of the module.
class QUARROW_EXPORT ScriptableObject
{
public:
    ScriptableObject();
    /// A copy starts without wrapper: it gets its own when first needed.
    ScriptableObject(const ScriptableObject &other);
    ScriptableObject &operator=(const ScriptableObject &other);
    /// A wrapper that still exists is deleted later (deleteLater), never at once.
    virtual ~ScriptableObject();

    /// A new wrapper of the kind's own class, or null when the kind has none.
    virtual QObject *createScriptObject() = 0;

    /// The object's engine value: made on the first call (wrapper owned by the engine)
    /// and returned unchanged afterwards; the engine's null value when there is no wrapper.
    QScriptValue getScriptValue(QScriptEngine *engine);
    /// Makes the wrapper, keeps it and gives its class; null when the kind has none.
    const QMetaObject *getScriptMetaObject();
    /// Deletes the wrapper at once and forgets the value.
    void deleteScriptObject();

private:
    QPointer<QObject> mp_ScriptObject;
    QScriptValue m_ScriptValue;
};

} // namespace report
} // namespace diagram
} // namespace qel
