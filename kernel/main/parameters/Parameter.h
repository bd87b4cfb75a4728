#pragma once

#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/parameters/CastClassManager.h"
#include "kernel/util/Logger.h"

#include <QString>

#include <atomic>
#include <memory>
#include <type_traits>

namespace qel {
namespace main {

/// A command parameter over the value type T. It converts script text into a value (and
/// back), holds the value, can mirror it into a variable of its owner (bind), and names
/// the GUI panel that edits it. QString parameters take the text as it is; other types
/// convert through the converter CastClassManager gives for T (or one set explicitly).
///
/// Ownership (this framework's choice; module code relies on it): the parameter owns its
/// value (while delete-on-set is on) and frees it when the value is replaced, recycled,
/// or the parameter is destroyed, so a command that forgets to recycle leaks nothing.
/// setValue shares the very same object between two parameters; it is freed once, when
/// the last one lets go. With delete-on-set off (disableDeleteOnSet) values stay the
/// caller's and are never freed here. releaseValue hands the value to the caller.
///
/// Freeing: when the parameter has a converter whose needsSpecialDeletion is true, the
/// value is freed through that converter's doSpecialDeletion, otherwise as a T. The
/// converter that frees a value is the one the parameter had when the value was stored;
/// a converter from CastClassManager is kept alive for it, one given with setCastClass
/// must outlive the values it is to free (recycle the parameters before deleting it).
template <class T>
class Parameter : public AbstractParameter
{
public:
    Parameter(const QString &name, const QString &description = QString(), const QString &question = QString(),
              bool flag = true, ParameterPanelFactory *panelFactory = nullptr)
        : AbstractParameter(name, description, question, flag, panelFactory, typeid(T))
    {
        if (!std::is_same<T, QString>::value)
            adoptCastClass(CastClassManager::getInstance()->createCastClassForType(typeid(T)));
    }

    ~Parameter() override { m_Holder.reset(); }

    /// With a converter the value becomes the converted text (none when the converter
    /// refuses it; the call still succeeds); a QString parameter takes a copy of the text.
    /// On an exception the old value stays and the result is false.
    bool castString(const QString &text) override
    {
        try {
            T *value = nullptr;
            if (mp_CastClass)
                value = static_cast<T *>(mp_CastClass->castString(text));
            else if (!makeFromText(text, &value))
                return false;
            updateValue(value);
            return true;
        } catch (...) {
            qel::log::Logger::log(1000, __FILE__, __LINE__, "qel::main::Parameter::castString", "Parameter",
                                  "Parameter::castString() There was an error!");
            return false;
        }
    }

    QString castBack() const override
    {
        const T *value = getValue();
        if (!value)
            return QString();
        if (mp_CastClass)
            return mp_CastClass->castBack(value);
        return textOf(*value);
    }

    void recycle() override { deleteValue(); }

    void setValue(const AbstractParameter &other) override
    {
        const auto *same = dynamic_cast<const Parameter<T> *>(&other);
        if (!same || same == this || same->m_Holder == m_Holder)
            return;
        std::shared_ptr<Holder> shared = same->m_Holder;
        deleteValue();
        m_Holder = shared;
        writeBound(getValue());
    }

    bool hasValue() const override { return getValue() != nullptr; }

    QString dump() const override
    {
        return QString::asprintf("%p (%s): value: %p  binded: %p\n", static_cast<const void *>(this),
                                 m_Name.toLocal8Bit().constData(), static_cast<const void *>(getValue()),
                                 static_cast<const void *>(mp_Bound));
    }

    void *getNativeValueInternal() const override { return const_cast<T *>(getValue()); }
    void setNativeValueInternal(void *value) override { updateValue(static_cast<T *>(value)); }

    void bindNativeValueInternal(void *variable) override
    {
        deleteValue();
        mp_Bound = static_cast<T **>(variable);
        if (mp_Bound)
            updateValue(*mp_Bound);
    }

    AbstractParameter *cloneParameter() const override
    {
        auto *copy = new Parameter<T>(m_Name, m_Description, m_Question, m_Flag, mp_PanelFactory);
        copyFrameworkPartTo(copy);
        copy->copyValueFrom(*this);
        return copy;
    }

    bool copyValueFrom(const AbstractParameter &other) override
    {
        const auto *same = dynamic_cast<const Parameter<T> *>(&other);
        if (!same)
            return false;
        if (same == this)
            return true;
        if (!same->hasValue()) {
            deleteValue();
            return true;
        }
        copyValue(*same, std::is_copy_constructible<T>());
        return true;
    }

    T *getValue() const { return m_Holder ? m_Holder->value : nullptr; }

    /// Frees the old value (as delete-on-set says), stores the new one and writes it
    /// into the bound variable.
    void updateValue(T *value)
    {
        if (value && value == getValue()) {
            writeBound(value);
            return;
        }
        deleteValue();
        if (value) {
            m_Holder = std::make_shared<Holder>(value, m_DeleteOnSet);
            if (mp_CastClass && mp_CastClass->needsSpecialDeletion()) {
                m_Holder->freer = mp_CastClass;
                if (mp_CastClass == m_OwnedCastClass.get())
                    m_Holder->keptFreer = m_OwnedCastClass;
            }
        }
        writeBound(value);
    }

    /// Hands the value to the caller, who frees it; the parameter has no value after.
    T *releaseValue()
    {
        T *value = getValue();
        if (m_Holder)
            m_Holder->owned = false;
        m_Holder.reset();
        writeBound(nullptr);
        return value;
    }

protected:
    void deleteValue()
    {
        if (m_Holder && !m_DeleteOnSet)
            m_Holder->owned = false;
        m_Holder.reset();
        writeBound(nullptr);
    }

private:
    struct Holder
    {
        Holder(T *v, bool own) : value(v), owned(own) {}
        ~Holder()
        {
            if (!owned.load())
                return;
            try {
                if (freer)
                    freer->doSpecialDeletion(value);
                else
                    delete value;
            } catch (...) {
                qel::log::Logger::log(1000, __FILE__, __LINE__, "qel::main::Parameter::deleteValue", "Parameter",
                                      "Save your data!");
            }
        }
        T *value;
        std::atomic<bool> owned;
        /// The converter whose own freeing rule applies, or null to delete as a T.
        CastClass *freer = nullptr;
        /// Keeps a converter the parameter owned alive as long as its value.
        util::VyrPointer<CastClass> keptFreer;
    };

    void writeBound(T *value)
    {
        if (mp_Bound)
            *mp_Bound = value;
    }

    void copyValue(const Parameter<T> &other, std::true_type) { updateValue(new T(*other.getValue())); }
    void copyValue(const Parameter<T> &other, std::false_type)
    {
        std::shared_ptr<Holder> shared = other.m_Holder;
        deleteValue();
        m_Holder = shared;
        writeBound(getValue());
    }

    template <class U = T>
    static typename std::enable_if<std::is_same<U, QString>::value, bool>::type makeFromText(const QString &text,
                                                                                             U **value)
    {
        *value = new QString(text);
        return true;
    }
    template <class U = T>
    static typename std::enable_if<!std::is_same<U, QString>::value, bool>::type makeFromText(const QString &,
                                                                                              U **)
    {
        return false;
    }

    template <class U = T>
    static typename std::enable_if<std::is_same<U, QString>::value, QString>::type textOf(const U &value)
    {
        return value;
    }
    template <class U = T>
    static typename std::enable_if<!std::is_same<U, QString>::value, QString>::type textOf(const U &)
    {
        return QString();
    }

    std::shared_ptr<Holder> m_Holder;
    T **mp_Bound = nullptr;
};

} // namespace main
} // namespace qel
