#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/VyrMemoryManaged.h"

#include <QString>

#include <typeinfo>

namespace qel {
namespace main {

/// Converter between a parameter's text form and its value. Values are handed around as
/// untyped pointers to heap objects of the parameter's value type; castString makes a
/// new one (the caller owns it) or returns null when the text does not convert.
///
/// A converter is not tied to one parameter: a command may share one among several
/// parameters and threads, so converters keep no state between calls.
class KERNEL_EXPORT CastClass : public util::VyrMemoryManaged<CastClass>
{
public:
    ~CastClass() override = default;

    virtual void *castString(const QString &text) = 0;
    virtual bool isCastable(const QString &text) = 0;
    virtual QString castBack(const void *value) = 0;
    /// Frees a value this converter made (only called when needsSpecialDeletion).
    virtual void doSpecialDeletion(void *value) = 0;

    bool needsSpecialDeletion() const { return m_NeedsSpecialDeletion; }
    /// False for list converters: a quoted script argument is text, never a list.
    virtual bool acceptsQuotedText() const { return true; }
    /// The type of the values this converter makes; void when it does not say.
    virtual const std::type_info &valueType() const { return typeid(void); }

protected:
    bool m_NeedsSpecialDeletion = false;
};

/// Typed middle layer: subclasses convert one value type T.
template <class T>
class TypedCastClass : public CastClass
{
public:
    using ValueType = T;

    void *castString(const QString &text) override { return castValue(text); }
    bool isCastable(const QString &text) override
    {
        T *value = castValue(text);
        const bool ok = value != nullptr;
        delete value;
        return ok;
    }
    QString castBack(const void *value) override
    {
        return value ? castValueBack(*static_cast<const T *>(value)) : QString();
    }
    void doSpecialDeletion(void *value) override { delete static_cast<T *>(value); }
    const std::type_info &valueType() const override { return typeid(T); }

    /// New value or null.
    virtual T *castValue(const QString &text) = 0;
    virtual QString castValueBack(const T &value) = 0;
};

} // namespace main
} // namespace qel

