#pragma once

#include "corrow/CorrowExport.h"

#include <QEventLoop>
#include <QTimer>

namespace qel {
namespace io {
namespace network {

/// A local event loop that ends on the first of some signals or after a time-out. Runs
/// in the calling thread, which must own the objects whose signals it waits for.
class CORROW_EXPORT WaitLoop
{
public:
    explicit WaitLoop(int msecs)
    {
        m_Timer.setSingleShot(true);
        QObject::connect(&m_Timer, &QTimer::timeout, &m_Loop, &QEventLoop::quit);
        m_Timer.start(msecs < 0 ? 0 : msecs);
    }

    template <class Sender, class Signal>
    void quitOn(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_Loop, &QEventLoop::quit);
    }

    void run() { m_Loop.exec(QEventLoop::ExcludeUserInputEvents); }

private:
    QEventLoop m_Loop;
    QTimer m_Timer;
};

} // namespace network
} // namespace io
} // namespace qel
