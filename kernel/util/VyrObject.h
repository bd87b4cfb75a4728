/*
 * Keeps named values in a hash per object, guarded by that object's own mutex. The accessors lock
 * it for a single hash operation, and copying an object takes the source's hash through
 * customDataCopy.
 */
#pragma once

#include "kernel/KernelExport.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <mutex>

namespace qel {
namespace util {

/// Base of the framework's objects: carries named custom data that modules attach to
/// objects they do not own.
class KERNEL_EXPORT VyrObject
{
public:
    VyrObject() = default;
    // Written out because a std::mutex cannot be copied: the new object gets its own.
    VyrObject(const VyrObject &other) : m_CustomData(other.customDataCopy()) {}
    VyrObject &operator=(const VyrObject &other)
    {
        if (this != &other) {
            // Copied before the own mutex is taken, so the two locks are never held together and a
            // = b alongside b = a cannot deadlock.
            auto copy = other.customDataCopy();
            std::lock_guard<std::mutex> lock(m_DataMutex);
            m_CustomData = std::move(copy);
        }
        return *this;
    }
    virtual ~VyrObject() = default;

    void setCustomData(const QString &name, const QVariant &value)
    {
        std::lock_guard<std::mutex> lock(m_DataMutex);
        m_CustomData.insert(name, value);
    }
    QVariant getCustomData(const QString &name) const
    {
        std::lock_guard<std::mutex> lock(m_DataMutex);
        // An unknown name gives an invalid QVariant; hasCustomData tells that from a stored
        // invalid one.
        return m_CustomData.value(name);
    }
    bool hasCustomData(const QString &name) const
    {
        std::lock_guard<std::mutex> lock(m_DataMutex);
        return m_CustomData.contains(name);
    }
    void removeCustomData(const QString &name)
    {
        std::lock_guard<std::mutex> lock(m_DataMutex);
        m_CustomData.remove(name);
    }

private:
    QHash<QString, QVariant> customDataCopy() const
    {
        std::lock_guard<std::mutex> lock(m_DataMutex);
        return m_CustomData;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex m_DataMutex;
    QHash<QString, QVariant> m_CustomData;
};

} // namespace util
} // namespace qel
