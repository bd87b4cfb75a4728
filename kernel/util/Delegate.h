#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/AbstractDelegate.h"

#include <QString>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

// Delegates remember an object, one of its member functions and the arguments, and make
// the call when invoked. They do not own the object: it must outlive the delegate's run.
// They are made with new and handed to WorkerDelegate, which takes them over.
//
// The member function may take its arguments by value or by (const) reference, may be
// const and may return a value (which is dropped).

namespace qel {
namespace util {

namespace detail {

// A delegate over T with the bound arguments stored as copies.
template <class T, class... Args>
class BoundMemberCall : public AbstractDelegate
{
public:
    template <class Method>
    BoundMemberCall(T *object, Method method, Args... args)
        : mp_Object(object), m_Arguments(std::move(args)...)
    {
        static_assert(std::is_member_function_pointer<Method>::value, "a member function of T is needed");
        m_Call = [method](T *o, std::tuple<Args...> &a) {
            std::apply([o, method](Args &...values) { (o->*method)(values...); }, a);
        };
    }

    void invoke() override
    {
        if (mp_Object)
            m_Call(mp_Object, m_Arguments);
    }

    T *getObject() const { return mp_Object; }

protected:
    std::tuple<Args...> &arguments() { return m_Arguments; }

private:
    T *mp_Object;
    std::tuple<Args...> m_Arguments;
    std::function<void(T *, std::tuple<Args...> &)> m_Call;
};

inline QString ownCopy(const QString &text)
{
    // Not shared with the caller's string, whatever the caller does with it meanwhile.
    return QString(text.constData(), text.size());
}
template <class A>
A ownCopy(const A &value)
{
    return value;
}

} // namespace detail

/// A member function without arguments.
template <class T>
class Delegate0 : public detail::BoundMemberCall<T>
{
public:
    template <class Method>
    Delegate0(T *object, Method method) : detail::BoundMemberCall<T>(object, method)
    {
    }
};

/// A member function with one argument, stored when the delegate is built.
template <class T, class A>
class Delegate : public detail::BoundMemberCall<T, A>
{
public:
    template <class Method>
    Delegate(T *object, Method method, A argument)
        : detail::BoundMemberCall<T, A>(object, method, std::move(argument))
    {
    }
};

template <class T, class A1, class A2>
class Delegate2 : public detail::BoundMemberCall<T, A1, A2>
{
public:
    template <class Method>
    Delegate2(T *object, Method method, A1 a1, A2 a2)
        : detail::BoundMemberCall<T, A1, A2>(object, method, std::move(a1), std::move(a2))
    {
    }
};

template <class T, class A1, class A2, class A3>
class Delegate3 : public detail::BoundMemberCall<T, A1, A2, A3>
{
public:
    template <class Method>
    Delegate3(T *object, Method method, A1 a1, A2 a2, A3 a3)
        : detail::BoundMemberCall<T, A1, A2, A3>(object, method, std::move(a1), std::move(a2), std::move(a3))
    {
    }
};

template <class T, class A1, class A2, class A3, class A4>
class Delegate4 : public detail::BoundMemberCall<T, A1, A2, A3, A4>
{
public:
    template <class Method>
    Delegate4(T *object, Method method, A1 a1, A2 a2, A3 a3, A4 a4)
        : detail::BoundMemberCall<T, A1, A2, A3, A4>(object, method, std::move(a1), std::move(a2),
                                                     std::move(a3), std::move(a4))
    {
    }
};

/// Like Delegate, but the argument (typically a text) is copied deeply when the
/// delegate is built, so the call sees exactly the value of that moment.
template <class T, class A>
class SafeDelegate : public detail::BoundMemberCall<T, A>
{
public:
    template <class Method>
    SafeDelegate(T *object, Method method, const A &argument)
        : detail::BoundMemberCall<T, A>(object, method, detail::ownCopy(argument))
    {
    }
};

/// Any callable, for code that has no member function to bind.
class KERNEL_EXPORT FunctionDelegate : public AbstractDelegate
{
public:
    explicit FunctionDelegate(std::function<void()> function) : m_Function(std::move(function)) {}
    void invoke() override
    {
        if (m_Function)
            m_Function();
    }

private:
    std::function<void()> m_Function;
};

} // namespace util
} // namespace qel
