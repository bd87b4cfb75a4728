#pragma once

#include "kernel/util/Logger.h"
#include "kernel/util/VyrObject.h"

#include <atomic>
#include <cstdint>

namespace qel {
namespace util {

/// Reference-counted base of every object a VyrPointer handles. T names the deriving
/// class. The count starts at 0; when the last handle drops it, lastReferenceDropped
/// deletes the object.
template <class T>
class VyrMemoryManaged : public VyrObject
{
public:
    VyrMemoryManaged() : m_RefCount(0) {}
    /// A copy is a new object: it starts unreferenced.
    VyrMemoryManaged(const VyrMemoryManaged &other) : VyrObject(other), m_RefCount(0) {}
    VyrMemoryManaged &operator=(const VyrMemoryManaged &other)
    {
        VyrObject::operator=(other);
        return *this;
    }

    ~VyrMemoryManaged() override
    {
        const int32_t count = m_RefCount.load();
        if (count != 0)
            qel::log::Logger::log(1000, __FILE__, __LINE__, __func__, "Memory",
                                  "Object %p is still referenced (%d) by a smart-pointer - a double-free corruption will occur!",
                                  static_cast<void *>(this), static_cast<int>(count));
    }

    void ref() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void unref() const
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            lastReferenceDropped();
    }
    int32_t getRefCount() const { return m_RefCount.load(); }

protected:
    /// Runs on the thread that dropped the last handle. An object other threads may still
    /// be calling (an event listener) may put its deletion off until those calls have
    /// ended; it must then be deleted exactly once, and not while a handle holds it again.
    virtual void lastReferenceDropped() const { delete this; }

private:
    mutable std::atomic<int32_t> m_RefCount;
};

} // namespace util
} // namespace qel
