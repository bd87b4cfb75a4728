#include "quarrow/report/scripts/ScriptableObject.h"

#include <QScriptEngine>

namespace qel {
namespace diagram {
namespace report {

ScriptableObject::ScriptableObject() = default;

ScriptableObject::ScriptableObject(const ScriptableObject &)
{
}

ScriptableObject &ScriptableObject::operator=(const ScriptableObject &other)
{
    mp_ScriptObject = other.mp_ScriptObject;
    m_ScriptValue = other.m_ScriptValue;
    return *this;
}

ScriptableObject::~ScriptableObject()
{
    if (mp_ScriptObject)
        mp_ScriptObject->deleteLater();
    m_ScriptValue = QScriptValue();
}

QScriptValue ScriptableObject::getScriptValue(QScriptEngine *engine)
{
    // A value made by an engine that has gone since is made again for this one.
    if (m_ScriptValue.isValid() && !m_ScriptValue.isUndefined() && m_ScriptValue.engine() == engine)
        return m_ScriptValue;
    if (!mp_ScriptObject)
        mp_ScriptObject = createScriptObject();
    if (!mp_ScriptObject)
        m_ScriptValue = engine->nullValue();
    else
        // Scripts must not delete a wrapper nor reach objects beside the report.
        m_ScriptValue = engine->newQObject(mp_ScriptObject, QScriptEngine::ScriptOwnership,
                                           QScriptEngine::ExcludeDeleteLater | QScriptEngine::ExcludeChildObjects);
    return m_ScriptValue;
}

const QMetaObject *ScriptableObject::getScriptMetaObject()
{
    if (!mp_ScriptObject)
        mp_ScriptObject = createScriptObject();
    return mp_ScriptObject ? mp_ScriptObject->metaObject() : nullptr;
}

void ScriptableObject::deleteScriptObject()
{
    delete mp_ScriptObject.data();
    mp_ScriptObject = nullptr;
    m_ScriptValue = QScriptValue();
}

} // namespace report
} // namespace diagram
} // namespace qel
