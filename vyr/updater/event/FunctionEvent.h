#pragma once

#include "vyr/VyrExport.h"

#include <QCoreApplication>
#include <QEvent>

namespace vyr {
namespace event {

/// The type of every function event, registered once before main runs.
VYR_EXPORT QEvent::Type functionEventType();

/// An unused argument of a FunctionEvent.
struct NoParam
{
};

/// One member-function call carried to the application object's thread. The event queue
/// owns a posted event; only the application object executes them.
class VYR_EXPORT AbstractFunctionEvent : public QEvent
{
public:
    explicit AbstractFunctionEvent(QObject *target)
        : QEvent(functionEventType())
        , mp_Target(target)
    {
    }
    ~AbstractFunctionEvent() override = default;

    virtual void execute() = 0;

    /// Posts the event to the receiver, or to the application object when it is null.
    static void post(AbstractFunctionEvent *event, QObject *receiver = nullptr)
    {
        QCoreApplication::postEvent(receiver ? receiver : QCoreApplication::instance(), event, Qt::NormalEventPriority);
    }

protected:
    QObject *mp_Target;
};

/// The call of a member of T with zero, one or two copied arguments (NoParam for none).
/// The target must outlive the event loop: a destroyed target is not detected.
template <typename T, typename A1 = NoParam, typename A2 = NoParam>
class FunctionEvent : public AbstractFunctionEvent
{
public:
    using F0 = void (T::*)();
    using F1 = void (T::*)(A1);
    using F2 = void (T::*)(A1, A2);

    FunctionEvent(T *target, F0 function)
        : AbstractFunctionEvent(target), m_Target(target), m_F0(function), m_Invoker(&FunctionEvent::invoke0)
    {
    }
    FunctionEvent(T *target, F1 function, const A1 &a1)
        : AbstractFunctionEvent(target), m_Target(target), m_F1(function), m_A1(a1), m_Invoker(&FunctionEvent::invoke1)
    {
    }
    FunctionEvent(T *target, F2 function, const A1 &a1, const A2 &a2)
        : AbstractFunctionEvent(target), m_Target(target), m_F2(function), m_A1(a1), m_A2(a2),
          m_Invoker(&FunctionEvent::invoke2)
    {
    }

    void execute() override { (this->*m_Invoker)(); }

private:
    void invoke0() { (m_Target->*m_F0)(); }
    void invoke1() { (m_Target->*m_F1)(A1(m_A1)); }
    void invoke2() { (m_Target->*m_F2)(A1(m_A1), A2(m_A2)); }

    T *m_Target;
    F0 m_F0 = nullptr;
    F1 m_F1 = nullptr;
    F2 m_F2 = nullptr;
    A1 m_A1{};
    A2 m_A2{};
    void (FunctionEvent::*m_Invoker)();
};

} // namespace event
} // namespace vyr
