#pragma once

#include "kernel/util/VyrObject.h"

#include <cstddef>
#include <functional>

namespace qel {
namespace util {

/// Intrusive counted handle. T derives from a VyrMemoryManaged instance. Handles may be
/// copied and dropped on any thread; ordered containers of handles order by address.
///
/// unowned() makes the one kind of handle that does not count: the back link of an object
/// that its target owns for good (a drag handle naming the element that holds it), which
/// would otherwise keep both alive forever. Copies of it are ordinary counted handles;
/// assigning to it makes it an ordinary handle again.
template <class T>
class VyrPointer : public VyrObject
{
public:
    VyrPointer() : mp_Object(nullptr) {}
    VyrPointer(std::nullptr_t) : mp_Object(nullptr) {}
    VyrPointer(T *object) : mp_Object(object)
    {
        if (mp_Object)
            mp_Object->ref();
    }
    VyrPointer(const VyrPointer &other) : VyrObject(), mp_Object(other.mp_Object)
    {
        if (mp_Object)
            mp_Object->ref();
    }
    template <class U>
    VyrPointer(const VyrPointer<U> &other) : mp_Object(other.get())
    {
        if (mp_Object)
            mp_Object->ref();
    }
    VyrPointer(VyrPointer &&other) noexcept : mp_Object(other.mp_Object), m_Counted(other.m_Counted)
    {
        other.mp_Object = nullptr;
        other.m_Counted = true;
    }
    ~VyrPointer() override { release(); }

    /// A handle that names the object without keeping it alive; see the class comment.
    static VyrPointer unowned(T *object)
    {
        VyrPointer handle;
        handle.mp_Object = object;
        handle.m_Counted = false;
        return handle;
    }

    // Take the new reference before dropping the old one, so assigning the object a
    // handle already holds never deletes it.
    VyrPointer &operator=(T *object)
    {
        if (object)
            object->ref();
        T *old = mp_Object;
        const bool counted = m_Counted;
        mp_Object = object;
        m_Counted = true;
        if (old && counted)
            old->unref();
        return *this;
    }
    VyrPointer &operator=(const VyrPointer &other) { return operator=(other.mp_Object); }
    template <class U>
    VyrPointer &operator=(const VyrPointer<U> &other) { return operator=(other.get()); }
    VyrPointer &operator=(VyrPointer &&other) noexcept
    {
        if (this != &other) {
            T *old = mp_Object;
            const bool counted = m_Counted;
            mp_Object = other.mp_Object;
            m_Counted = other.m_Counted;
            other.mp_Object = nullptr;
            other.m_Counted = true;
            if (old && counted)
                old->unref();
        }
        return *this;
    }

    /// Drops the reference; the handle becomes null.
    void release()
    {
        T *old = mp_Object;
        const bool counted = m_Counted;
        mp_Object = nullptr;
        m_Counted = true;
        if (old && counted)
            old->unref();
    }

    T *get() const { return mp_Object; }
    T *operator->() const { return mp_Object; }
    T &operator*() const { return *mp_Object; }
    operator T *() const { return mp_Object; }
    bool isNull() const { return mp_Object == nullptr; }
    bool valid() const { return mp_Object != nullptr; }

    /// Handle of the same object seen as a subclass; null if it is not one.
    template <class U>
    VyrPointer<U> dynamicCast() const { return VyrPointer<U>(dynamic_cast<U *>(mp_Object)); }

    bool operator==(const VyrPointer &o) const { return mp_Object == o.mp_Object; }
    bool operator!=(const VyrPointer &o) const { return mp_Object != o.mp_Object; }
    bool operator<(const VyrPointer &o) const { return std::less<T *>()(mp_Object, o.mp_Object); }
    bool operator==(const T *o) const { return mp_Object == o; }
    bool operator!=(const T *o) const { return mp_Object != o; }

private:
    T *mp_Object;
    bool m_Counted = true;
};

} // namespace util
} // namespace qel

template <class T>
struct std::hash<qel::util::VyrPointer<T>>
{
    size_t operator()(const qel::util::VyrPointer<T> &p) const noexcept { return std::hash<T *>()(p.get()); }
};

template <class T>
inline uint qHash(const qel::util::VyrPointer<T> &p, uint seed = 0) noexcept
{
    return ::qHash(static_cast<const void *>(p.get()), seed);
}
