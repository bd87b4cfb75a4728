/*
 * Keeps a parameter's converter and answers from it which text the parameter can take.
 * mp_CastClass is the converter in use, while m_OwnedCastClass refers to it only when the
 * parameter holds it itself. Parameter<T> adopts a converter in its constructor, and setCastClass
 * may replace it later.
 */
#include "kernel/main/parameters/AbstractParameter.h"

#include <QtGlobal>

namespace qel {
namespace main {

AbstractParameter::AbstractParameter(const QString &name, const QString &description, const QString &question,
                                     bool flag, ParameterPanelFactory *panelFactory, const std::type_info &type)
    : m_Name(name), m_Description(description), m_Question(question), m_Flag(flag), mp_PanelFactory(panelFactory),
      mp_Type(&type)
{
}

AbstractParameter::~AbstractParameter() = default;

bool AbstractParameter::isCastable(const QString &text) const
{
    if (mp_CastClass)
        return mp_CastClass->isCastable(text);
    // Without a converter only a QString parameter can take text, since it stores the text itself.
    return *mp_Type == typeid(QString);
}

bool AbstractParameter::acceptsQuotedText() const
{
    return !mp_CastClass || mp_CastClass->acceptsQuotedText();
}

bool AbstractParameter::checkType(const std::type_info &type) const
{
    if (type == *mp_Type)
        return true;
    qCritical("Invalid type! (%s <-> %s)", mp_Type->name(), type.name());
    return false;
}

bool AbstractParameter::setCastClass(CastClass *castClass)
{
    if (castClass && castClass == m_OwnedCastClass.get())
        return true;
    // A converter whose valueType is void passes unchecked. Null is accepted too and leaves the
    // parameter without a converter.
    if (castClass && castClass->valueType() != typeid(void) && !checkType(castClass->valueType()))
        return false;
    mp_CastClass = castClass;
    m_OwnedCastClass.release();
    return true;
}

void AbstractParameter::adoptCastClass(CastClass *castClass)
{
    m_OwnedCastClass = castClass;
    mp_CastClass = castClass;
}

void AbstractParameter::copyFrameworkPartTo(AbstractParameter *target) const
{
    // Both pointers are copied together, so the target drops the converter its own constructor
    // adopted and uses this one.
    target->m_OwnedCastClass = m_OwnedCastClass;
    target->mp_CastClass = mp_CastClass;
    target->mp_PanelFactory = mp_PanelFactory;
    target->m_DefaultForGUI = m_DefaultForGUI;
    target->m_DeleteOnSet = m_DeleteOnSet;
}

} // namespace main
} // namespace qel
