/*
 * Sums finished stretches in m_AccumulatedNs and adds the timer's current reading on demand, so
 * m_Timer matters only while m_Running is set.
 */
#include "kernel/util/TimeProbe.h"

namespace qel {
namespace util {

TimeProbe::TimeProbe(bool running)
{
    if (running)
        start();
}

void TimeProbe::start()
{
    if (m_Running)
        return;
    m_Timer.start();
    m_Running = true;
}

void TimeProbe::stop()
{
    if (!m_Running)
        return;
    m_AccumulatedNs += m_Timer.nsecsElapsed();
    m_Running = false;
}

void TimeProbe::reset()
{
    m_AccumulatedNs = 0;
    // Without this restart, the next stop would add time from before the reset.
    if (m_Running)
        m_Timer.start();
}

qint64 TimeProbe::getTotalElapsedNanoseconds() const
{
    return m_AccumulatedNs + (m_Running ? m_Timer.nsecsElapsed() : 0);
}

double TimeProbe::getTotalElapsedTime() const
{
    return static_cast<double>(getTotalElapsedNanoseconds()) / 1e9;
}

} // namespace util
} // namespace qel
