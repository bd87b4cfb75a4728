#pragma once

#include "kernel/KernelExport.h"

#include "kernel/util/VyrObservedClass.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qel {
namespace main {

/// The observable state of one command run. Observers are informed on every change with
/// a pointer to a 32-bit state word whose low (first) byte holds the state bits; a run has
/// ended when one of the end bits (Finished, Aborted, Failed) is set, and exactly one of
/// them is set then.
///
/// A caller that wants to wait for the run arms the future with setWait(true) before it
/// hands the command over: the processor then does not delete the command after its run
/// but leaves it to the caller, who calls wait() and deletes the command afterwards.
class KERNEL_EXPORT Future : public util::VyrObservedClass
{
public:
    enum State : uint32_t {
        Created = 0x00,
        Queued = 0x01,    ///< handed to the command processor
        Running = 0x02,   ///< execute has been entered
        Finished = 0x08,  ///< execute returned normally
        Released = 0x10,  ///< reserved for callers that wait for a custom state
        Aborted = 0x20,   ///< the run ended after abort was requested
        Failed = 0x40     ///< execute threw, or the run could not be started
    };
    static constexpr uint32_t EndBits = Finished | Aborted | Failed;

    static bool isEndState(uint32_t state) { return (state & 0xFFu & EndBits) != 0; }

    Future() = default;
    ~Future() override;

    uint32_t getState() const;
    bool hasEnded() const { return isEndState(getState()); }

    /// Stores the state, wakes waiters and informs the observers on the calling thread.
    void setState(uint32_t state);

    /// Arms (true) or disarms waiting. While armed the command belongs to the waiting
    /// caller after its run. wait() also returns once the state has a bit of stateMask.
    void setWait(bool wait, uint32_t stateMask = 0);
    bool isWaitArmed() const;

    /// Blocks until the run ended (or reached a bit of the armed mask); timeoutMs < 0 waits
    /// without limit. True when that happened, false on timeout.
    bool wait(int timeoutMs = -1);

    /// Why the run failed, in the words the command logged (empty when it did not fail
    /// or gave no reason). Set by the processor before the end state.
    QString getFailureReason() const;
    void setFailureReason(const QString &reason);

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    uint32_t m_State = Created;
    bool m_WaitArmed = false;
    uint32_t m_WaitMask = 0;
    QString m_FailureReason;
};

} // namespace main
} // namespace qel
