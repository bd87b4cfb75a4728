#pragma once

#include "kernel/KernelExport.h"

#include <QElapsedTimer>

namespace qel {
namespace util {

/// A stopwatch on the monotonic clock. The total adds up every stretch between start and
/// stop; reading it while running includes the current stretch.
class KERNEL_EXPORT TimeProbe
{
public:
    explicit TimeProbe(bool running = true);

    /// Starts a stretch; nothing when already running.
    void start();
    /// Ends the current stretch; nothing when stopped.
    void stop();
    /// Drops the total; a running probe goes on counting from now.
    void reset();
    bool isRunning() const { return m_Running; }

    /// Seconds counted so far.
    double getTotalElapsedTime() const;
    qint64 getTotalElapsedNanoseconds() const;

private:
    QElapsedTimer m_Timer;
    qint64 m_AccumulatedNs = 0;
    bool m_Running = false;
};

} // namespace util
} // namespace qel
