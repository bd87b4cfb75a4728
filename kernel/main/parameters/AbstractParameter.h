#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/parameters/CastClass.h"
#include "kernel/util/VyrPointer.h"

#include <QString>

#include <typeinfo>

namespace qel {
namespace main {

class ParameterPanelFactory;

/// The type-independent part of a command parameter: name, help text, question, flag,
/// converter, GUI panel factory and GUI default. Parameter<T> adds the value.
///
/// Converter ownership: a converter the parameter got from CastClassManager is its own
/// (shared with its copies); one given with setCastClass stays the caller's, and the
/// parameter never frees it. Values are freed as their own type, or through the
/// converter's doSpecialDeletion when its needsSpecialDeletion says so (see Parameter<T>).
class KERNEL_EXPORT AbstractParameter
{
public:
    AbstractParameter(const QString &name, const QString &description, const QString &question,
                      bool flag, ParameterPanelFactory *panelFactory, const std::type_info &type);
    virtual ~AbstractParameter();

    AbstractParameter(const AbstractParameter &) = delete;
    AbstractParameter &operator=(const AbstractParameter &) = delete;

    /// Converts the text into the value (see Parameter<T>).
    virtual bool castString(const QString &text) = 0;
    /// The value as text; empty without a value.
    virtual QString castBack() const = 0;
    /// Frees (or, with delete-on-set off, forgets) the value.
    virtual void recycle() = 0;
    /// Adopts the value object of a parameter of the same type; otherwise nothing.
    virtual void setValue(const AbstractParameter &other) = 0;
    virtual bool hasValue() const = 0;
    virtual QString dump() const = 0;
    virtual void *getNativeValueInternal() const = 0;
    virtual void setNativeValueInternal(void *value) = 0;
    virtual void bindNativeValueInternal(void *variable) = 0;

    /// A new parameter of the same kind, converter, panel factory and texts, holding a
    /// copy of the value (unbound).
    virtual AbstractParameter *cloneParameter() const = 0;
    /// Copies the value of a parameter of the same type (a copy of the object where the
    /// type can be copied, else a share of it). False for another type.
    virtual bool copyValueFrom(const AbstractParameter &other) = 0;

    /// Whether the text would convert: the converter's answer, true without converter.
    virtual bool isCastable(const QString &text) const;
    /// Whether a quoted script argument may go into this parameter.
    bool acceptsQuotedText() const;

    /// Typed access; a type other than the parameter's prints the critical message
    /// "Invalid type! (%s <-> %s)" and changes nothing.
    template <class T>
    bool setNativeValue(T *value)
    {
        if (!checkType(typeid(T)))
            return false;
        setNativeValueInternal(value);
        return true;
    }
    /// Like setNativeValue, but the caller keeps the object: it is never freed here.
    template <class T>
    bool setNativeValueUnowned(T *value)
    {
        if (!checkType(typeid(T)))
            return false;
        disableDeleteOnSet(true);
        setNativeValueInternal(value);
        return true;
    }
    template <class T>
    T *getNativeValue() const
    {
        return *mp_Type == typeid(T) ? static_cast<T *>(getNativeValueInternal()) : nullptr;
    }
    /// Binds the owner's value pointer: it gets the current value and every later one.
    template <class T>
    bool bindNativeValue(T **variable)
    {
        if (!checkType(typeid(T)))
            return false;
        bindNativeValueInternal(variable);
        return true;
    }

    const QString &getParameterName() const { return m_Name; }
    const QString &getDescription() const { return m_Description; }
    const QString &getQuestion() const { return m_Question; }
    bool getFlag() const { return m_Flag; }

    /// Uses the converter (not owned). A converter of another value type is refused
    /// with "Invalid type! (%s <-> %s)": its values would be taken for the wrong type.
    bool setCastClass(CastClass *castClass);
    CastClass *getCastClass() const { return mp_CastClass; }

    void setParameterPanelFactory(ParameterPanelFactory *factory) { mp_PanelFactory = factory; }
    ParameterPanelFactory *getParameterPanelFactory() const { return mp_PanelFactory; }

    /// The text the GUI shows before a value is set.
    void setDefaultParameterForDefaultGUI(const QString &text) { m_DefaultForGUI = text; }
    const QString &getDefaultParameterForDefaultGUI() const { return m_DefaultForGUI; }

    /// With true the parameter never frees values again (the caller owns them).
    void disableDeleteOnSet(bool disable = true) { m_DeleteOnSet = !disable; }
    bool isDeleteOnSet() const { return m_DeleteOnSet; }

    const std::type_info &getTypeInfo() const { return *mp_Type; }
    const char *getTypeName() const { return mp_Type->name(); }
    bool checkType(const std::type_info &type) const;

protected:
    /// Copies texts, flag, factory, GUI default and converter into a new parameter.
    void copyFrameworkPartTo(AbstractParameter *target) const;
    /// Takes a converter over (from the manager).
    void adoptCastClass(CastClass *castClass);

    QString m_Name;
    QString m_Description;
    QString m_Question;
    bool m_Flag;
    ParameterPanelFactory *mp_PanelFactory;
    const std::type_info *mp_Type;
    CastClass *mp_CastClass = nullptr;
    util::VyrPointer<CastClass> m_OwnedCastClass;
    bool m_DeleteOnSet = true;
    QString m_DefaultForGUI;
};

} // namespace main
} // namespace qel
