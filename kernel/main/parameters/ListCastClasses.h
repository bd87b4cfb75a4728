#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/parameters/CastClassBase.h"
#include "kernel/main/script/ParameterStringAnalyzer.h"
#include "kernel/main/parameters/ScalarCastClasses.h"
#include "kernel/util/Logger.h"

#include <QStringList>

#include <type_traits>
#include <vector>

namespace qel {
namespace main {

/// Lists "[a,b,c]" of one element type E, each item converted by the element converter.
/// Items the element converter refuses are left out by castString; isCastable refuses a
/// text with any such item. "[]" converts to no value (null).
template <class E>
class VectorCastClass : public TypedCastClass<std::vector<E>>
{
public:
    /// Uses the given element converter without owning it; without one, makes and owns
    /// the framework's converter of E.
    explicit VectorCastClass(CastClass *elementCastClass = nullptr)
        : mp_ElementCastClass(elementCastClass), m_OwnsElementCastClass(false)
    {
        if (!mp_ElementCastClass) {
            mp_ElementCastClass = makeElementCastClass();
            m_OwnsElementCastClass = mp_ElementCastClass != nullptr;
            if (!mp_ElementCastClass)
                qel::log::Logger::log(0, __FILE__, __LINE__, "qel::main::VectorCastClass::VectorCastClass",
                                      "Parameter", "VectorCastClass(): No cast class found/given");
        }
    }
    ~VectorCastClass() override
    {
        if (m_OwnsElementCastClass)
            delete mp_ElementCastClass;
    }
    VectorCastClass(const VectorCastClass &) = delete;
    VectorCastClass &operator=(const VectorCastClass &) = delete;

    std::vector<E> *castValue(const QString &text) override
    {
        QStringList items;
        if (!mp_ElementCastClass || !splitList(text, &items) || items.isEmpty())
            return nullptr;
        auto *result = new std::vector<E>();
        result->reserve(static_cast<size_t>(items.size()));
        for (const QString &item : items) {
            void *element = mp_ElementCastClass->castString(item);
            if (!element)
                continue;
            result->push_back(*static_cast<E *>(element));
            freeElement(element);
        }
        return result;
    }

    bool isCastable(const QString &text) override
    {
        QStringList items;
        if (!mp_ElementCastClass || !splitList(text, &items) || items.isEmpty())
            return false;
        for (const QString &item : items)
            if (!mp_ElementCastClass->isCastable(item))
                return false;
        return true;
    }

    QString castValueBack(const std::vector<E> &value) override
    {
        QStringList items;
        for (const E &element : value)
            items << (mp_ElementCastClass ? mp_ElementCastClass->castBack(&element) : QString());
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }

    bool acceptsQuotedText() const override { return false; }

    CastClass *getElementCastClass() const { return mp_ElementCastClass; }

private:
    static CastClass *makeElementCastClass()
    {
        if (std::is_same<E, int>::value)
            return new IntegerCastClass();
        if (std::is_same<E, unsigned int>::value)
            return new UnsignedIntegerCastClass();
        if (std::is_same<E, double>::value)
            return new DoubleCastClass();
        if (std::is_same<E, float>::value)
            return new FloatCastClass();
        return nullptr;
    }

    void freeElement(void *element)
    {
        if (mp_ElementCastClass->needsSpecialDeletion())
            mp_ElementCastClass->doSpecialDeletion(element);
        else
            delete static_cast<E *>(element);
    }

    /// The items between the brackets; false when the text is not one bracketed list.
    static bool splitList(const QString &text, QStringList *items)
    {
        const QString trimmed = text.trimmed();
        if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('[')) || !trimmed.endsWith(QLatin1Char(']')))
            return false;
        return ParameterStringAnalyzer::findParameters(trimmed.mid(1, trimmed.size() - 2), items);
    }

    CastClass *mp_ElementCastClass;
    bool m_OwnsElementCastClass;
};

/// Lists of names "[a,b,"c,d"]": items may be quoted (see ScriptLine) and are read back
/// to their exact text. "[]" is the empty list (a valid value: "select nothing").
class KERNEL_EXPORT QStringVectorCastClass : public TypedCastClass<std::vector<QString>>
{
public:
    std::vector<QString> *castValue(const QString &text) override;
    QString castValueBack(const std::vector<QString> &value) override;
    bool acceptsQuotedText() const override { return false; }
};

/// The same text form for QStringList values.
class KERNEL_EXPORT QStringListCastClass : public TypedCastClass<QStringList>
{
public:
    QStringList *castValue(const QString &text) override;
    QString castValueBack(const QStringList &value) override;
    bool acceptsQuotedText() const override { return false; }

    /// The items of a bracketed list with their quotes removed; false when the text is
    /// not one well-formed bracketed list.
    static bool readList(const QString &text, QStringList *items);
};

} // namespace main
} // namespace qel
